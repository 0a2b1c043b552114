// The text and JSON of a match over stored lines, for a terminal and for
// programs.
#ifndef MACHINEID_MATCH_VIEWS_H
#define MACHINEID_MATCH_VIEWS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "indexed_store.h"
#include "machineid/line_match.h"

namespace machineid {

// What a request over a store file asks, as its view says it.
struct StoreRequest {
    std::string store;  // a path, or "-" for standard input
    std::string appId;  // the app ID of every line, or ""
    double chanceBound = kChanceBound;
    bool json = false;
    bool pretty = true;
};

struct MatchRequest : StoreRequest {
    bool presentedIsHost = false;
    // Of a line among many presented: its row in their file (from 1) and
    // its label; 0 for a line presented alone.
    size_t presentedRow = 0;
    std::string presentedLabel;
};

// The most candidates the inspector lists; the rest are counted.
constexpr size_t kListedCandidates = 1000;

// The options of the match a request asks for, its candidates listed up
// to kListedCandidates.
MatchOptions matchOptionsOf(const MatchRequest& r);

// Rows as a JSON array of {"row", "label"} objects, written at once.
class Json;
Json rowsJson(const std::vector<StoredRow>& rows);

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r);
std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r);

// How often, in words: "1 in 7", "1 in 46,000", "1 in 4.3 billion",
// "9 in 10".
std::string chanceWords(double chance);

}  // namespace machineid

#endif
