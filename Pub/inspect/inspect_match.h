// The inspector's --match: which stored line a presented line is, over a
// file of stored lines, as text for a terminal or JSON for programs.
#ifndef PUB_INSPECT_MATCH_H
#define PUB_INSPECT_MATCH_H

#include <stdio.h>

#include <string>
#include <vector>

#include "machineid/line_match.h"

namespace machineid {

struct MatchRequest {
    std::string store;         // a path, or "-" for standard input
    std::string appId;         // the app ID of every line, or ""
    bool presentedIsHost = false;
    bool json = false;
    bool pretty = true;
};

// A candidate's row in the store and its label.
struct StoredRow {
    size_t row = 0;
    std::string label;
};

struct StoreMatch {
    MatchResult result;
    size_t storedLines = 0;
    std::vector<StoredRow> rows;  // of each candidate, in the result's order
};

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r);
std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r);

// How often, in words: "1 in 7", "1 in 46,000", "1 in 4.3 billion",
// "9 in 10".
std::string chanceWords(double chance);

// The status of an outcome: known 0, new 1, ambiguous, a clone or a re-image 3.
int matchStatus(MatchOutcome o);

// Matches presented against the store and writes what it found to out, an
// error (a malformed line, a store that cannot be read, a malformed row)
// to err with the status 2.
int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
