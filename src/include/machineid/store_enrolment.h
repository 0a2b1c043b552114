// Enrolling hosts into a store file as they come, from any number of
// processes at once: each line is matched as a match of the store matches
// it, and what it is decides what is written. A new host gets a row of its
// own; a known host whose line changed gets its newest row, with the host's
// label; an unchanged line writes nothing; a clone, a re-image, an
// ambiguous line or one that identifies nothing is left out unless the
// caller asks for it.
//
// Match and append happen under one exclusive lock of the file (flock), so
// that two enrollers never both add one new host; every row is written
// whole, in one write with the others of its call, and made durable
// (fdatasync) before the call returns. Readers take no lock: a row being
// appended is, until its line feed, a torn last row that they leave out.
// A torn last row that a crash left (any last row without its line feed)
// is moved aside by the next enrolment: its bytes are appended to
// STORE.torn, made durable, then cut from the store. Under the lock, the
// path must still name the file locked (a store renamed over is opened
// again), and a handle reads the store anew when it was rewritten.
// A store holds one kind of line: plain lines, or the app lines of its app
// ID.
#ifndef MACHINEID_STORE_ENROLMENT_H
#define MACHINEID_STORE_ENROLMENT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "machineid/line_match.h"

namespace machineid {

// What an enrolment did with a line.
enum class EnrolAction {
    NewHost,      // written as a new host's row
    HostRow,      // written as the newest row of the known host it is
    Unchanged,    // the known host's newest row already holds the line: nothing written
    NotEnrolled,  // a clone, a re-image, ambiguous or identifying nothing, and not asked for
};

// The word of an action in the views: "new-host", "host-row",
// "unchanged", "not-enrolled".
const char* enrolActionName(EnrolAction action);

struct EnrolOptions {
    MatchOptions match;
    // Outcomes written as new hosts when asked; otherwise not enrolled.
    bool clones = false, reimages = false, ambiguous = false;
    // Makes the store when the path names nothing; otherwise that is an
    // error (ENOENT), so that a mistyped path never becomes a new store.
    bool create = false;
};

struct PresentedLine {
    std::string line;
    std::string label;  // "" for none
};

struct Enrolment {
    MatchResult match;  // the match as it stood when the line's turn came
    EnrolAction action = EnrolAction::NotEnrolled;
    size_t row = 0;      // the row written, or for Unchanged the host's newest row; 0 when nothing was written
    size_t hostRow = 0;  // for a known host: its newest row before this line
    std::string label;   // the label written (the host's for HostRow)
};

class StoreFile {
public:
    // A store file of plain lines, or of app lines of appId (made by an
    // enrolment with EnrolOptions::create).
    StoreFile(std::string path, std::string appId = std::string());
    ~StoreFile();
    StoreFile(StoreFile&&) noexcept;
    StoreFile& operator=(StoreFile&&) noexcept;

    // Enrols the lines in order, each matched against the store as the
    // lines before it left it. False, with what is wrong in *error, for a
    // malformed line or label, or a line of the other kind (checked before
    // anything is read or written; "line 3: ...", counting from 1), a store
    // that does not exist and is not to be made (ENOENT), or one that cannot be opened,
    // locked, read or written: nothing of the call is then in the store.
    // errno says why: EINVAL for a line, label or row, the failed call's
    // otherwise. *note tells what was repaired ("" when nothing was). Throws
    // std::bad_alloc when memory ran out, Interrupted when the match's
    // interrupt said to stop (nothing of the call written).
    bool enrol(const std::vector<PresentedLine>& lines, const EnrolOptions& options, std::vector<Enrolment>* out, std::string* error,
               std::string* note);

    // The check enrol() makes of the lines first, alone: false, with
    // "line N: what is wrong" in *error and errno EINVAL, for the first
    // malformed line or label; *badLine (when given) is its index, from 0,
    // and *lineProblem what is wrong with it, without "line N: ".
    bool check(const std::vector<PresentedLine>& lines, std::string* error, size_t* badLine = nullptr, std::string* lineProblem = nullptr) const;

    // The lines read or written so far.
    size_t size() const;
    const std::string& path() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

// Whether a label can stand in a row after a line: "" when it can, or what
// is wrong ("byte 3 is the control character 0x0a ...", too long).
std::string labelProblem(const std::string& label);

}  // namespace machineid

#endif
