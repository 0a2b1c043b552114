// The hosts a whole store holds: its lines joined by what they share, each
// join weighed against chance as the match weighs one (line_match.h).
//
// Lines of the same text are exact duplicates: one entry, compared once,
// one host when the text has an identity that chance does not explain.
// Two entries are one host when they are the same host to each other (group
// 0 and an adapter shared); a host is every line so joined, one host stored
// at several times. Hosts whose lines share group 0 alone form a clone
// family (a golden image's clones); hosts whose lines share adapters but
// not group 0 form a re-image family (one machine installed anew). A line
// that identifies nothing is a host of its own, whatever its duplicates.
//
// Chance over the whole store. A host join is the match's question asked of
// one line (is it a stored host?), and is held to the bound as a match
// holds its answer. A family is a claim about the store as a whole, asked
// once for every entry, so that a bound for one question would let chance
// make about that share of the store's entries into families of unrelated
// hosts: each family join is therefore made only when its chance is below
// the bound divided by the entries that ask (Bonferroni's bound on the
// store's false families as a whole, at most the bound in expectation); a
// family join whose chance is below the bound but not below that is listed
// apart as possible, with its chance, as the match's "possibly" is.
//
// The cost grows with the rows and what the entries share, never with the
// square of a family: entries that share two pieces are found through
// each pair of their pieces, and a piece held by a family (a golden image's
// identity) is weighed once, over its postings.
#ifndef MACHINEID_LINE_RECONCILE_H
#define MACHINEID_LINE_RECONCILE_H

#include <stddef.h>
#include <stdint.h>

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

// A join that chance over the whole store could explain: the hosts it would
// join (by their first lines) and what they would be.
struct PossibleJoin {
    MatchOutcome kind = MatchOutcome::Known;  // Known: one host; CloneOf, ReimageOf: a family
    std::vector<size_t> hosts;
    double chance = 1;
};

struct Reconciliation {
    std::vector<ReconciledLine> lines;
    double chanceBound = kChanceBound;
    double joinBound = kChanceBound;  // the bound each family join is held to: chanceBound over the entries that ask
    std::vector<PossibleJoin> possible;
    size_t hosts = 0;            // hosts: lines that are the first of their host
    size_t severalTimes = 0;     // hosts of more than one line
    size_t duplicates = 0;       // lines of the same text as one before them
    size_t cloneFamilies = 0;    // families of more than one host
    size_t reimageFamilies = 0;
};

// How many each group holds, by its first line, counted up to 2: the rows
// of each host and the hosts of each clone and re-image family (0 at a line
// that begins none). A group of several is one that holds more than one.
struct GroupSizes {
    std::vector<uint8_t> hostRows, cloneHosts, reimageHosts;
};
GroupSizes groupSizes(const Reconciliation& r);

// Reconciles the lines of an index. Throws std::bad_alloc when memory ran
// out.
Reconciliation reconcile(const LineIndex& index, const MatchOptions& options = {});

}  // namespace machineid

#endif
