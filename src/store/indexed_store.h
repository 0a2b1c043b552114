// A store read into an index once, for many matches or a reconcile: each
// line with its row number and its label, and a match's candidates with
// their rows.
#ifndef MACHINEID_INDEXED_STORE_H
#define MACHINEID_INDEXED_STORE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "machineid/line_match.h"
#include "machineid/store_file.h"
#include "brief_match.h"
#include "large_pages.h"

namespace machineid {

// A candidate's row in the store and its label.
struct StoredRow {
    size_t row = 0;
    std::string label;
};

struct StoreMatch {
    MatchResult result;                    // its candidates in brief below, not in it
    std::vector<BriefCandidate> candidates;
    size_t storedLines = 0;
    std::vector<StoredRow> rows;      // of each candidate's first row, in the result's order
    std::vector<StoredRow> hostRows;  // for known: every row of the host, the newest first
    std::vector<std::vector<StoredRow>> otherRows;  // of each candidate: the rows of its text after the first
};

// Labels in a store's order, in one buffer: most rows have none, and a
// string each would take 32 bytes a row.
class Labels {
public:
    void push_back(const std::string& label) {
        m_text.insert(m_text.end(), label.begin(), label.end());
        m_ends.push_back(m_text.size());
    }
    std::string operator[](size_t place) const {
        const size_t begin = place == 0 ? 0 : m_ends[place - 1];
        return std::string(m_text.data() + begin, m_ends[place] - begin);
    }
    size_t size() const { return m_ends.size(); }
    // Asks the memory for where the labels of a match's candidates start
    // and end, and then for their texts, to be read soon.
    void prefetch(const std::vector<BriefCandidate>& candidates) const {
        for (const BriefCandidate& c : candidates)
            if (c.place > 0 && c.place <= size()) readSoon(&m_ends[c.place - 1]);
        for (const BriefCandidate& c : candidates)
            if (c.place > 0 && c.place <= size()) readSoon(m_text.data() + m_ends[c.place - 1]);
    }
    bool empty() const { return m_text.empty(); }  // no row has a label

private:
    LargeTable<char> m_text;
    LargeTable<uint64_t> m_ends;
};

// Each line tagged with its row number, and the labels in the index's
// order.
struct IndexedStore {
    explicit IndexedStore(const std::string& appId) : index(appId) {}
    LineIndex index;
    Labels labels;
    StoredRow row(size_t place) const { return {static_cast<size_t>(index.tag(place)), labels[place]}; }
    // The row of a candidate's tag.
    StoredRow byTag(int64_t tag) const;
    // The match of a line, with the rows of what it found; or, the index
    // holding only the rows that share a piece with it, in a store of
    // storedLines rows and the piece counts the options give.
    StoreMatch match(const std::string& line, const MatchOptions& options) const;
    StoreMatch match(const std::string& line, const MatchOptions& options, size_t storedLines) const;
    // Adds a line and its label in a row after the last one's; false, with
    // what is wrong in *failure, for a malformed line (or a row that is not
    // after the last).
    bool add(const std::string& line, const std::string& label, size_t row, Failure* failure);
    // What readStore() and readStoreRows() hand each row to, to add it;
    // appIdHint follows the error of an app line stored without its app ID:
    // how the caller gives one.
    StoreRowTaker taker(const std::string& appIdHint);
};

// A failure's words, with how the caller gives an app ID after those of
// an app line stored without it.
std::string wordsWithHint(const Failure& failure, const std::string& appIdHint);

// Reads the store at path (or "-") into *store: false, with "STORE: row N:
// what is wrong" in *error, as readStore(); a torn last row is left out and
// told in *torn.
bool readIndexedStore(const std::string& path, IndexedStore* store, const std::string& appIdHint, std::string* error, TornRow* torn);

// The match of one presented line over the store at path in one pass, in
// the memory of the rows that share a piece with it: the rows and pieces
// of the store counted, and the match over the rows kept, in a store of
// that size, as the match of the whole store read into an index. False,
// with what is wrong in *error, for a store that cannot be read or a
// malformed row (as readIndexedStore()), or, with *presentedBad, for a
// malformed presented line.
bool matchInOnePass(const std::string& path, const std::string& presented, const std::string& appId, const MatchOptions& options,
                    const std::string& appIdHint, StoreMatch* m, std::string* error, TornRow* torn, bool* presentedBad);

}  // namespace machineid

#endif
