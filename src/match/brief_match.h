// A held index's match with its candidates in brief: each as the engine
// ranked it, with its verdict, what it shares and its entry's values, and
// no comparison of its own. The inspector writes its candidates straight
// from these: a match at a million lines lists about a hundred, and a
// MatchCandidate each, its comparison and its rows, cost more to make and
// free than the rest of the match.
#ifndef MACHINEID_BRIEF_MATCH_H
#define MACHINEID_BRIEF_MATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "machineid/line_compare.h"
#include "machineid/line_match.h"
#include "piece_store.h"

namespace machineid {

struct BriefCandidate {
    int64_t tag = 0;     // of its first row, as MatchCandidate::tag
    size_t place = 0;    // of its first row, as MatchCandidate::place
    uint32_t entry = 0;  // its entry in piecesOf() the index
    uint32_t values[kSlotCount] = {};  // its line's groups, as LineEntry::values
    // The slots of its pieces the presented line has, as its comparison's
    // sharedSlots() gives them: group 0 first, then each adapter's first.
    uint8_t sharedSlots[kSlotCount] = {};
    uint8_t sharedCount = 0;
    int host = -1;  // as MatchCandidate::host
    Verdict verdict = Verdict::Uncertain;
    VerdictCase verdictCase = VerdictCase::None;
    bool identityShared = false;
    int adaptersPresent = 0;
    MatchOutcome supports = MatchOutcome::New;
    size_t family = 1;
    double chance = 1.0;
    bool explained = true;
    int piecesShared() const { return (identityShared ? 1 : 0) + adaptersPresent; }
};

// The match of index.match(presented, storedLines, options), its result's
// candidates left empty and given in brief in *candidates instead, in the
// same order, as many; options.comparisons is not read.
MatchResult matchBriefly(const LineIndex& index, const std::string& presented, size_t storedLines, const MatchOptions& options,
                         std::vector<BriefCandidate>* candidates);

}  // namespace machineid

#endif
