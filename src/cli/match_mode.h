// The inspector's --match: which stored line a presented line is, over a
// file of stored lines, as text for a terminal or JSON for programs.
#ifndef PUB_INSPECT_MATCH_H
#define PUB_INSPECT_MATCH_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "machineid/line_match.h"
#include "machineid/store_file.h"

namespace machineid {

struct MatchRequest {
    std::string store;         // a path, or "-" for standard input
    std::string appId;         // the app ID of every line, or ""
    double chanceBound = kChanceBound;
    bool presentedIsHost = false;
    bool json = false;
    bool pretty = true;
    // Of a line among many presented: its row in their file (from 1) and
    // its label; 0 for a line presented alone.
    size_t presentedRow = 0;
    std::string presentedLabel;
};

// A candidate's row in the store and its label.
struct StoredRow {
    size_t row = 0;
    std::string label;
};

struct StoreMatch {
    MatchResult result;
    size_t storedLines = 0;
    std::vector<StoredRow> rows;      // of each candidate's first row, in the result's order
    std::vector<StoredRow> hostRows;  // for known: every row of the host, the newest first
    std::vector<std::vector<StoredRow>> otherRows;  // of each candidate: the rows of its text after the first
};

// Rows as a JSON array of {"row", "label"} objects, written at once.
class Json;
Json rowsJson(const std::vector<StoredRow>& rows);

// The most candidates the inspector lists; the rest are counted.
constexpr size_t kListedCandidates = 1000;

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r);
std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r);

// How often, in words: "1 in 7", "1 in 46,000", "1 in 4.3 billion",
// "9 in 10".
std::string chanceWords(double chance);

// The status of an outcome: known 0, new 1, ambiguous, a clone or a re-image 3.
int matchStatus(MatchOutcome o);

// Labels in a store's order, in one buffer: most rows have none, and a
// string each would take 32 bytes a row.
class Labels {
public:
    void push_back(const std::string& label) {
        m_text += label;
        m_ends.push_back(m_text.size());
    }
    std::string operator[](size_t place) const {
        const size_t begin = place == 0 ? 0 : m_ends[place - 1];
        return m_text.substr(begin, m_ends[place] - begin);
    }
    size_t size() const { return m_ends.size(); }
    bool empty() const { return m_text.empty(); }  // no row has a label

private:
    std::string m_text;
    std::vector<uint64_t> m_ends;
};

// A store read into an index once, for many matches or a reconcile: each
// line tagged with its row number, and the labels in the index's order.
struct IndexedStore {
    explicit IndexedStore(const std::string& appId) : index(appId) {}
    LineIndex index;
    Labels labels;
    StoredRow row(size_t place) const { return {static_cast<size_t>(index.tag(place)), labels[place]}; }
    // The row of a candidate's tag.
    StoredRow byTag(int64_t tag) const;
    // The match of a line, with the rows of what it found; or, the index
    // holding only the rows that share a piece with it, in a store of
    // storedLines rows and the pieces counts gives (identityPieces,
    // adapterPieces).
    StoreMatch match(const std::string& line, const MatchRequest& r) const;
    StoreMatch match(const std::string& line, const MatchRequest& r, size_t storedLines, const MatchOptions& counts) const;
    // Adds a line and its label in a row after the last one's; false, with
    // what is wrong in *why, for a malformed line (or a row that is not
    // after the last).
    bool add(const std::string& line, const std::string& label, size_t row, std::string* why);
    // What readStore() and readStoreRows() hand each row to, to add it;
    // appIdHint follows the error of an app line stored without its app ID:
    // how the caller gives one.
    StoreRowTaker taker(const std::string& appIdHint);
};
// False, with "STORE: row N: what is wrong" in *error, as readStore(); a
// torn last row, left out, is said on err.
bool readIndexedStore(const std::string& path, IndexedStore* store, std::string* error, FILE* err);

// A torn last row of a file, said on err: "getmachineid-inspect: STORE: row
// N: ...".
void noteTornRow(const std::string& path, const TornRow& torn, FILE* err);

// Matches each line of the file presented (a path or "-", rows as a store
// has them, labels allowed) against the store, read and indexed once:
// one result a line, in text or, with r.json, in JSON Lines. The status is
// that of the outcomes' most telling: 3 when a line is ambiguous, a clone
// or a re-image, else 1 when one is new, else 0; 2 for an error, which
// ends the run at the first malformed row of either file.
int matchManyLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err);

// Matches presented against the store and writes what it found to out, an
// error (a malformed line, a store that cannot be read, a malformed row)
// to err with the status 2.
int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
