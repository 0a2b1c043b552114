// The hosts a whole store holds: each stored line matched against all the
// others, as line_match.h matches a presented line, and the lines joined by
// what the matches found.
//
// Two lines are one host when either, matched against the rest, finds the
// other the same host with a chance below kChanceBound; a host is every line
// so joined, one host stored at several times. Hosts whose lines are clones
// of one another's (the identity kept, every adapter changed) form a clone
// family; hosts whose lines are re-images of one another's (adapters kept,
// the identity changed) form a re-image family: one machine installed
// anew. Each join is weighed against chance as the match weighs it, in a
// store of the others. Lines of the same text are exact duplicates; a line
// that identifies nothing is a host of its own, whatever its duplicates.
//
// One pass over the index of pieces: for each line, the lines that share a
// piece with it are grouped by what they share and weighed against chance
// by family; only those chance does not explain are compared in full. The
// cost grows with the candidates, not with the square of the lines (though
// a family of thousands that chance never explains, a golden image's
// clones, costs the square of its size).
#ifndef PUB_LINE_RECONCILE_H
#define PUB_LINE_RECONCILE_H

#include <stddef.h>

#include <vector>

#include "line_match.h"

namespace machineid {

// Each line's place, by the lines' places in the index.
struct ReconciledLine {
    size_t host = 0;           // the first line of its host
    size_t duplicateOf = 0;    // the first line of the same text (itself when none is before it)
    size_t cloneFamily = 0;    // the first line of its clone family (its host's first line when it has none)
    size_t reimageFamily = 0;  // the first line of its re-image family (likewise)
    // The largest chance among the joins that made its host, its clone
    // family and its re-image family (0 where there was none).
    double hostChance = 0, cloneChance = 0, reimageChance = 0;
};

struct Reconciliation {
    std::vector<ReconciledLine> lines;
    size_t hosts = 0;            // hosts: lines that are the first of their host
    size_t severalTimes = 0;     // hosts of more than one line
    size_t duplicates = 0;       // lines of the same text as one before them
    size_t cloneFamilies = 0;    // families of more than one host
    size_t reimageFamilies = 0;
};

// Reconciles the lines of an index. Throws std::bad_alloc when memory ran
// out.
Reconciliation reconcile(const LineIndex& index);

}  // namespace machineid

#endif
