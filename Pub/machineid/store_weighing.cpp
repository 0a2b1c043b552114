// What stored entries are to one another, and how often chance gives it.
#include "store_weighing.h"

#include <math.h>

#include <algorithm>
#include <unordered_map>

namespace machineid {

namespace {

// P(X >= f) for X of a Poisson law of mean lambda, in steps that grow with
// the square root of lambda, never with f: a family's f can be a million.
double poissonAtLeast(double lambda, size_t f) {
    if (f == 0) return 1.0;
    if (lambda <= 0) return 0.0;
    if (f == 1) return -expm1(-lambda);
    const double logLambda = log(lambda);
    auto logTermAt = [&](double i) { return -lambda + i * logLambda - lgamma(i + 1); };
    if (static_cast<double>(f) > lambda) {
        // The terms from f on fall: sum them until they no longer count.
        double term = exp(logTermAt(static_cast<double>(f))), sum = 0;
        for (size_t i = f; term > 0 && term > sum * 1e-17; ++i) {
            sum += term;
            term *= lambda / static_cast<double>(i + 1);
        }
        return std::min(sum, 1.0);
    }
    // The terms below f, from where they start to count.
    const double from = std::max(0.0, floor(lambda - 40 * sqrt(lambda) - 40));
    double below = 0;
    for (double i = from; i < static_cast<double>(f); ++i) below += exp(logTermAt(i));
    return std::max(0.0, 1.0 - below);
}

}  // namespace

double chanceOfSharing(double storedLines, int bitsPerPiece, bool identityShared, int adaptersShared, int presentedAdapters,
                       int storedAdapters, size_t family, size_t familyOthers) {
    const double u = ldexp(1.0, -bitsPerPiece);
    // The ways of pairing k of the presented adapters with k of the stored
    // line's: C(a,k) C(m,k) k!.
    double ways = 1;
    for (int i = 0; i < adaptersShared; ++i)
        ways *= static_cast<double>(std::max(presentedAdapters - i, 0)) * static_cast<double>(std::max(storedAdapters - i, 0)) /
                static_cast<double>(i + 1);
    double lambda = storedLines * std::min(1.0, (identityShared ? u : 1.0) * ways * pow(u, adaptersShared));
    // A piece that more stored lines hold than uniform values would give is
    // a family's (a golden image's identity): a new member of the family
    // has it, and only the rest of what is shared is weighed, among the
    // family's other lines.
    const int pieces = (identityShared ? 1 : 0) + adaptersShared;
    if (pieces >= 2 && familyOthers > 0)
        lambda = std::max(lambda, static_cast<double>(familyOthers) * std::min(1.0, ways * pow(u, pieces - 1)));
    return poissonAtLeast(lambda, family);
}

size_t familyOthers(double storedLines, int bitsPerPiece, size_t others) {
    if (others == 0) return 0;
    const double expected = storedLines * ldexp(1.0, -bitsPerPiece);
    return poissonAtLeast(expected, others) < kChanceBound / std::max(storedLines, 1.0) ? others : 0;
}

MatchOutcome relationOf(const LineEntry& stored, const Share& share) {
    if (share.identity) return share.adapters > 0 || stored.adapters() == 0 ? MatchOutcome::Known : MatchOutcome::CloneOf;
    return share.adapters > 0 ? MatchOutcome::ReimageOf : MatchOutcome::New;
}

double shareChance(double storedLines, const LineEntry& stored, const LineEntry& presented, const Share& share, int storedAdapters,
                   size_t family, size_t familyOthers) {
    return chanceOfSharing(storedLines, stored.bitsPerPiece(), share.identity, share.adapters, presented.adapters(), storedAdapters, family,
                           familyOthers);
}

bool Groups::join(size_t a, size_t b, double chance) {
    a = find(a);
    b = find(b);
    if (a == b) {
        m_chance[a] = std::max(m_chance[a], chance);
        return false;
    }
    if (a > b) std::swap(a, b);
    m_parent[b] = a;
    m_chance[a] = std::max({m_chance[a], m_chance[b], chance});
    return true;
}

bool oneHost(const PieceStore& store, double storedLines, const LineEntry& a, const LineEntry& b, double bound, double* chance) {
    const Share share = shareOf(a, b);
    if (relationOf(a, share) != MatchOutcome::Known && relationOf(b, share) != MatchOutcome::Known) return false;
    // The family's others: the holders of a shared piece but the two.
    const uint32_t holders = store.commonest(a, b);
    *chance = shareChance(storedLines, a, b, share, a.adapters(), 1,
                          familyOthers(storedLines, a.bitsPerPiece(), holders > 2 ? holders - 2 : 0));
    return *chance < bound;
}

bool rowsAreOneHost(const PieceStore& store, double storedLines, const LineEntry& e, double bound, double* chance) {
    *chance = 0;
    if (!e.identity) return false;
    if (e.rows < 2) return true;
    uint32_t holders = 0;
    for (int k = 0; k < e.count; ++k) holders = std::max(holders, store.holders(e.piece(k)));
    const Share self{true, e.adapters()};
    *chance = shareChance(storedLines, e, e, self, e.adapters(), 1, familyOthers(storedLines, e.bitsPerPiece(), holders - 1));
    return *chance < bound;
}

size_t hostsApart(const PieceStore& store, double storedLines, const std::vector<uint32_t>& members, double bound) {
    size_t hosts = 0;
    for (uint32_t m : members) {
        double chance = 0;
        hosts += rowsAreOneHost(store, storedLines, store.entry(m), bound, &chance) ? 1 : store.entry(m).rows;
    }
    return hosts;
}

size_t joinHosts(const PieceStore& store, double storedLines, const std::vector<uint32_t>& members, double bound,
                 const MatchOptions& options, Groups& groups) {
    InterruptTicker tick(options);
    size_t joins = 0;
    std::unordered_map<Piece, size_t> firstWith;
    for (size_t m = 0; m < members.size(); ++m) {
        const LineEntry& e = store.entry(members[m]);
        tick();
        for (int k = 0; k < e.count; ++k) {
            const auto [it, fresh] = firstWith.emplace(e.piece(k), m);
            if (fresh || groups.find(it->second) == groups.find(m)) continue;
            double chance = 1;
            if (oneHost(store, storedLines, store.entry(members[it->second]), e, bound, &chance) && groups.join(it->second, m, chance)) ++joins;
        }
    }
    return joins;
}

}  // namespace machineid
