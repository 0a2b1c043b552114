// The inspector's --enroll, in text and in JSON Lines.
#include "enrol_mode.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "match_mode.h"
#include "report_views.h"
#include "words.h"
#include "json_writer.h"

namespace machineid {

namespace {

// The lines enrolled under one lock: enough that the lock's cost is small
// beside them, few enough that other enrollers get their turn.
constexpr size_t kChunk = 1024;

struct Given {
    PresentedLine presented;
    size_t row = 0;  // in the file of lines, or 0 for a line given alone
};

std::string rowText(size_t row, const std::string& label) {
    return "row " + std::to_string(row) + (label.empty() ? "" : " (" + printable(label) + ")");
}

// What was done, in words.
std::string doneWords(const Enrolment& e) {
    const char* also = e.match.outcome == MatchOutcome::CloneOf     ? "clone-of"
                       : e.match.outcome == MatchOutcome::ReimageOf ? "re-image-of"
                                                                    : "ambiguous";
    switch (e.action) {
        case EnrolAction::NewHost:
            return std::string(e.match.outcome == MatchOutcome::New ? "new host" : outcomeName(e.match.outcome)) + ": enrolled as " +
                   (e.match.outcome == MatchOutcome::New ? "" : "a new host, ") + rowText(e.row, e.label);
        case EnrolAction::HostRow:
            return "known, the host of row " + std::to_string(e.hostRow) + ": its line changed: enrolled as " + rowText(e.row, e.label);
        case EnrolAction::Unchanged:
            return "known, the host of " + rowText(e.hostRow, e.label) + ": unchanged: nothing written";
        case EnrolAction::NotEnrolled:
            break;
    }
    if (e.match.outcome == MatchOutcome::New) return "new, but it identifies nothing: not enrolled";
    return std::string(outcomeName(e.match.outcome)) +
           (e.match.outcome == MatchOutcome::Ambiguous ? "" : " row " + std::to_string(e.match.candidates.empty() ? 0 : e.match.candidates[0].tag)) +
           ": not enrolled (--enroll-also=" + also + " enrols it as a new host)";
}

std::string enrolmentText(const Given& g, const Enrolment& e, const EnrolRequest& r) {
    return (r.presentedIsHost ? "this host's line " : "the line ") + g.presented.line +
           (g.row ? " (presented " + rowText(g.row, g.presented.label) + ")" : "") + ": " + doneWords(e) + "\n";
}

std::string enrolmentJson(const Given& g, const Enrolment& e, size_t storedLines) {
    auto number = [](size_t n) { return n ? Json::number(static_cast<long long>(n)) : Json::null(); };
    Json j = Json::object();
    j.add("line", Json::string(g.presented.line));
    if (g.row) j.add("presented_row", Json::number(static_cast<long long>(g.row)));
    j.add("presented_label", g.presented.label.empty() ? Json::null() : Json::string(g.presented.label))
        .add("outcome", Json::string(outcomeName(e.match.outcome)))
        .add("possibly", e.match.possible ? Json::string(outcomeName(e.match.candidates[0].supports)) : Json::null())
        .add("identifies_nothing", Json::boolean(e.match.identifiesNothing))
        .add("enrolled", Json::string(enrolActionName(e.action)))
        .add("row", number(e.row))
        .add("label", e.action == EnrolAction::NotEnrolled || e.label.empty() ? Json::null() : Json::string(e.label))
        .add("host_row", number(e.hostRow))
        .add("stored_lines", Json::number(static_cast<long long>(storedLines)));
    return j.write(false);
}

}  // namespace

bool enrolAlso(const std::string& word, EnrolOptions* o) {
    bool* const set = word == "clone-of" ? &o->clones : word == "re-image-of" ? &o->reimages : word == "ambiguous" ? &o->ambiguous : nullptr;
    if (set) *set = true;
    return set != nullptr;
}

bool parseEnrolAlso(const std::string& list, EnrolOptions* o, std::string* why) {
    size_t at = 0;
    do {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string word = list.substr(at, end - at);
        if (!enrolAlso(word, o)) {
            *why = "unknown outcome '" + word + "' for '--enroll-also' (clone-of, re-image-of or ambiguous, joined by commas)";
            return false;
        }
        at = end + 1;
    } while (at <= list.size());
    return true;
}

int enrolLines(const EnrolRequest& r, FILE* out, FILE* err) {
    std::vector<Given> given;
    std::string error;
    if (r.lines.empty()) {
        given.push_back({{r.line, r.label}, 0});
    } else {
        const bool read = readPresentedRows(
            r.lines,
            [&](size_t number, const StoreRow& row, std::string*) {
                if (row.hasLine) given.push_back({{row.line, row.label}, number});
                return true;
            },
            &error);
        if (!read) return jsonError(error, r.json, r.pretty, out, err);
        if (given.empty()) return jsonError((r.lines == "-" ? std::string("standard input") : r.lines) + ": no lines to enroll", r.json, r.pretty, out, err);
    }
    StoreFile store(r.store, r.appId);
    // Every line is checked before the first turn: a malformed one, named
    // by its row in the file (or as the line given), stops the run before
    // anything is written.
    std::vector<PresentedLine> presented;
    for (const Given& g : given) presented.push_back(g.presented);
    size_t bad = 0;
    if (!store.check(presented, &error, &bad)) {
        const std::string why = error.substr(error.find(": ") + 2);
        error = r.lines.empty() ? presentedLineProblem(why, r.presentedIsHost)
                                : (r.lines == "-" ? std::string("standard input") : r.lines) + ": row " + std::to_string(given[bad].row) + ": " + why;
        return jsonError(error, r.json, r.pretty && r.lines.empty(), out, err);
    }
    int status = 0;
    for (size_t at = 0; at < given.size(); at += kChunk) {
        const size_t end = std::min(given.size(), at + kChunk);
        const std::vector<PresentedLine> chunk(presented.begin() + static_cast<std::ptrdiff_t>(at), presented.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<Enrolment> done;
        std::string note;
        if (!store.enrol(chunk, r.options, &done, &error, &note)) {
            struct stat named;
            if (errno == ENOENT && !r.options.create && lstat(r.store.c_str(), &named) != 0) error += " (--create makes it)";
            return jsonError(error, r.json, r.pretty && r.lines.empty(), out, err);
        }
        if (!note.empty()) fprintf(err, "getmachineid-inspect: %s\n", note.c_str());
        for (size_t i = 0; i < done.size(); ++i) {
            const Given& g = given[at + i];
            fputs(r.json ? enrolmentJson(g, done[i], store.size()).c_str() : enrolmentText(g, done[i], r).c_str(), out);
            if (done[i].action == EnrolAction::NotEnrolled) status = 3;
        }
    }
    return status;
}

}  // namespace machineid
