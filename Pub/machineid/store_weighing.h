// The one weighing of what stored lines share: what a stored entry would be
// to a presented one (the same host, a clone, a re-image), how often chance
// alone gives what they share (chanceOfSharing() of line_match.h, with the
// postings of the store), and the lines joined into hosts.
#ifndef PUB_STORE_WEIGHING_H
#define PUB_STORE_WEIGHING_H

#include <stddef.h>
#include <stdint.h>

#include <numeric>
#include <vector>

#include "machineid/line_match.h"
#include "piece_store.h"

namespace machineid {

// What a stored entry would give a presented one that shares `share` with
// it: Known for the same host (group 0 shared, and an adapter too when the
// stored line has one), CloneOf (group 0 alone), ReimageOf (adapters
// without group 0), New for nothing shared.
MatchOutcome relationOf(const LineEntry& stored, const Share& share);

// How often chance alone gives a presented entry what it shares with a
// stored one, among storedLines lines: the stored line taken as having
// storedAdapters adapter pieces, in a family of `family` hosts, a shared
// piece held by familyOthers other stored texts that share nothing more
// with the presented line.
double shareChance(double storedLines, const LineEntry& stored, const LineEntry& presented, const Share& share, int storedAdapters,
                   size_t family, size_t familyOthers);

// The other stored texts that hold a piece, when they are more than
// uniform values would give any piece of a store of this size (at a chance
// below kChanceBound over its lines, whatever bound the caller holds its
// outcomes to: a stricter bound never weighs a family's piece as rarer): a
// family's piece, such as a golden image's identity; 0 otherwise, where
// chance alone explains them.
size_t familyOthers(double storedLines, int bitsPerPiece, size_t others);

// Entries joined into groups, each group's root its smallest member, with
// the largest chance of the joins that made it.
class Groups {
public:
    // Of at most 2^32 members, as a store has entries.
    explicit Groups(size_t n) : m_parent(n), m_chance(n, 0.0) { std::iota(m_parent.begin(), m_parent.end(), uint32_t{0}); }
    size_t find(size_t i) {
        while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    // Whether they were apart.
    bool join(size_t a, size_t b, double chance);
    double chance(size_t i) { return m_chance[find(i)]; }

private:
    std::vector<uint32_t> m_parent;
    std::vector<double> m_chance;
};

// Whether two entries are one host stored at two times: the same host to
// each other, at a chance below bound; *chance says at what chance.
bool oneHost(const PieceStore& store, double storedLines, const LineEntry& a, const LineEntry& b, double bound, double* chance);

// Whether the rows of one text are one host stored again: the text has an
// identity, and what it shares with itself is below bound; *chance says at
// what chance. Otherwise (no identity, or chance explains it) each row is a
// host of its own.
bool rowsAreOneHost(const PieceStore& store, double storedLines, const LineEntry& e, double bound, double* chance);

// How many hosts entries are before any of them are joined: each one host
// or one a row, as rowsAreOneHost() at bound makes it.
size_t hostsApart(const PieceStore& store, double storedLines, const std::vector<uint32_t>& members, double bound);

// Joins into hosts the members (entries) that are one host by oneHost() at
// bound (the options give the interrupt), each tried against the first
// member before it that holds one of its pieces; returns how many joins it
// made, each one host fewer than hostsApart(). groups is indexed by place
// in members.
size_t joinHosts(const PieceStore& store, double storedLines, const std::vector<uint32_t>& members, double bound,
                 const MatchOptions& options, Groups& groups);

// Asks the caller's interrupt every so many steps of a loop.
class InterruptTicker {
public:
    explicit InterruptTicker(const MatchOptions& options) : m_options(options) {}
    void operator()() {
        if ((++m_steps & 0xFFFu) == 0) m_options.checkInterrupt();
    }

private:
    const MatchOptions& m_options;
    unsigned m_steps = 0;
};

}  // namespace machineid

#endif
