// The one weighing of what stored lines share: what a stored entry would be
// to a presented one (the same host, a clone, a re-image), how often chance
// alone gives what they share (each piece by its prior, piece_priors.h, in
// a store of its own counts of pieces), and the lines joined into hosts.
#ifndef MACHINEID_STORE_WEIGHING_H
#define MACHINEID_STORE_WEIGHING_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <numeric>
#include <vector>

#include "machineid/line_match.h"
#include "piece_store.h"

namespace machineid {

// What a stored entry would give a presented one that shares `share` with
// it, by supportedBy() of line_compare.h: Known for the same host, CloneOf,
// ReimageOf, New for nothing shared.
MatchOutcome relationOf(const LineEntry& stored, const Share& share);

// The store a chance is weighed in: its lines, and its pieces of each kind
// (each row's, duplicates counted).
struct StoreScale {
    double lines = 0;
    double identities = 0;  // identity pieces: the lines that have one
    double adapters = 0;    // adapter pieces
    double adaptersPerLine() const { return lines > 0 ? adapters / lines : 0; }
    // How many stored pieces of its kind hold a piece by chance alone.
    double expectedHolders(Piece p) const;
    // The same store of `lines` lines, its pieces in proportion.
    StoreScale resized(double lines) const;
};
// The store's own counts, taken to storedLines lines when that is more.
StoreScale scaleOf(const PieceStore& store, double storedLines);
// A store known by its size and the counts the caller gives
// (kUnknownPieces: then each line is taken as having an identity and
// `adaptersEach` adapters, one at least).
StoreScale scaleGiven(const PieceStore& given, double storedLines, size_t identityPieces, size_t adapterPieces, int adaptersEach);

// A piece's other holders, when more of them hold it than chance alone
// gives that piece (at a chance below kChanceBound over the store's lines,
// whatever bound the caller holds its outcomes to: a stricter bound never
// weighs a family's piece as rarer): a family's piece, such as a golden
// image's identity; 0 otherwise, where chance explains them.
size_t familyOthers(const StoreScale& scale, Piece p, size_t others);

// How many unrelated stored lines chance alone gives that hold every one
// of n pieces (of one line): each piece as often as its prior (priors[j],
// piecePrior()), an identity among the lines that have one, and k adapters
// among the ordered k-tuples of a line's adapters, taken as
// adaptersPerLine()^k (exact for one adapter; for more, as if a store's
// lines held adapters in a Poisson spread about their mean). When a piece that
// others[j] other lines hold is a family's (familyOthers(), 0 for none),
// a line of two pieces or more may be a new member of that family, and the
// rest of what it shares is weighed among those lines.
double expectedSharers(const StoreScale& scale, const Piece* pieces, const double* priors, const size_t* others, int n);

// expectedSharers() of every non-empty set of n pieces (of one line), the
// set of mask m (bit j: piece j) at m - 1: the lambdas of SetTails.
std::vector<double> everySetsSharers(const StoreScale& scale, const Piece* pieces, const double* priors, const size_t* others, int n);

// The chance that an unrelated line shares with `a` what b does (the
// pieces of a that b holds), each shared piece's family's others as
// othersOf(piece) gives them (familyOthers() of its other holders, 0 for
// none).
double sharingChance(const StoreScale& scale, const LineEntry& a, const LineEntry& b, const std::function<size_t(Piece)>& othersOf);

// P(X >= f) for X of a Poisson law of mean lambda.
double poissonAtLeast(double lambda, size_t f);

// The lambdas of every set of a line's pieces, as everySetsSharers() gives
// them, with each Poisson tail asked of a set kept: a line's families ask
// the same tails of a set over and over.
class SetTails {
public:
    explicit SetTails(std::vector<double> lambdas) : m_lambdas(std::move(lambdas)), m_known(m_lambdas.size()) {}
    const std::vector<double>& lambdas() const { return m_lambdas; }
    // poissonAtLeast(lambdas()[set], f).
    double atLeast(size_t set, size_t f);

private:
    std::vector<double> m_lambdas;
    std::vector<std::vector<std::pair<size_t, double>>> m_known;  // of each set: f and its tail
};

// The one chance of an outcome: how often a host never stored is given an
// outcome at least as strong, that is a family of some set of its pieces
// whose chance is at most `chance`. tails holds expectedSharers() of
// each non-empty set of the presented line's pieces; each set's part is
// the chance that its sharers come to a family that rare, but the set at
// `own`'s (its sharers weighed otherwise, as a pair's), whose part is
// `chance` itself.
double anyOutcomeChance(SetTails& tails, double chance, size_t own = static_cast<size_t>(-1));
// The same of lambdas alone, each tail worked out as it is asked.
double anyOutcomeChance(const std::vector<double>& lambdas, double chance, size_t own = static_cast<size_t>(-1));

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
bool oneHost(const PieceStore& store, const StoreScale& scale, const LineEntry& a, const LineEntry& b, double bound, double* chance);

// Whether the rows of one text are one host stored again: the text has an
// identity, and what it shares with itself is below bound; *chance says at
// what chance. Otherwise (no identity, or chance explains it) each row is a
// host of its own.
bool rowsAreOneHost(const PieceStore& store, const StoreScale& scale, const LineEntry& e, double bound, double* chance);

// How many hosts entries are before any of them are joined, for weighing
// what they share against chance: a text with an identity is one host
// however many rows it has (chance gives a host never stored a text's
// pieces, never its rows: rows of one text are its host stored again or
// clones of it), a text without one a host a row (containers of one image).
size_t hostsApart(const PieceStore& store, const std::vector<uint32_t>& members);

// Joins into hosts the members (entries) that are one host by oneHost() at
// bound (the options give the interrupt), each tried against the first
// member before it that holds one of its pieces; returns how many joins it
// made, each one host fewer than hostsApart(). groups is indexed by place
// in members.
size_t joinHosts(const PieceStore& store, const StoreScale& scale, const std::vector<uint32_t>& members, double bound,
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
