// What stored entries are to one another, and how often chance gives it.
#include "store_weighing.h"

#include <math.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "piece_priors.h"

namespace machineid {

double poissonAtLeast(double lambda, size_t f) {
    // In steps that grow with the square root of lambda, never with f: a
    // family's f can be a million.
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
    // The terms below f, which fall from f - 1 down (f is at most lambda):
    // summed until they no longer count, or from where they start to.
    const double from = std::max(0.0, floor(lambda - 40 * sqrt(lambda) - 40));
    double below = 0;
    double term = exp(logTermAt(static_cast<double>(f - 1)));
    for (double i = static_cast<double>(f - 1); i >= from && term > 0 && term > below * 1e-17; --i) {
        below += term;
        term *= i / lambda;
    }
    return std::max(0.0, 1.0 - below);
}

namespace {

// The largest P(X >= f) over f >= 1 that is at most `chance`, for X of a
// Poisson law of mean lambda, whose tails atLeast(f) gives: how often
// sharers of mean lambda come to a family at least that rare.
template <class AtLeast>
double tailAtMost(double lambda, double chance, AtLeast atLeast) {
    if (lambda <= 0 || chance <= 0) return 0;
    const double one = -expm1(-lambda);
    if (one <= chance) return one;
    // P(X >= lo) > chance >= P(X >= hi).
    size_t lo = 1, hi = static_cast<size_t>(lambda + 50 * sqrt(lambda) + 60);
    double atHi = atLeast(hi);
    while (atHi > chance) {
        lo = hi;
        hi *= 2;
        atHi = atLeast(hi);
    }
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        const double atMid = atLeast(mid);
        if (atMid > chance) {
            lo = mid;
        } else {
            hi = mid;
            atHi = atMid;
        }
    }
    return atHi;
}

}  // namespace

double StoreScale::expectedHolders(Piece p) const { return (isIdentityPiece(p) ? identities : adapters) * piecePrior(p); }

StoreScale StoreScale::resized(double n) const {
    if (lines <= 0) return {n, n, n};
    const double f = n / lines;
    return {n, identities * f, adapters * f};
}

StoreScale scaleOf(const PieceStore& store, double storedLines) {
    const StoreScale own{static_cast<double>(store.rows()), static_cast<double>(store.identityPieces()),
                         static_cast<double>(store.adapterPieces())};
    return storedLines > own.lines ? own.resized(storedLines) : own;
}

StoreScale scaleGiven(const PieceStore& given, double storedLines, size_t identityPieces, size_t adapterPieces, int adaptersEach) {
    const double n = std::max(storedLines, static_cast<double>(given.rows()));
    StoreScale s;
    s.lines = n;
    s.identities = identityPieces != kUnknownPieces ? std::min(static_cast<double>(identityPieces), n) : n;
    s.adapters = adapterPieces != kUnknownPieces ? std::min(static_cast<double>(adapterPieces), n * kMostPieces) : n * std::max(adaptersEach, 1);
    return s;
}

size_t familyOthers(const StoreScale& scale, Piece p, size_t others) {
    if (others == 0) return 0;
    return poissonAtLeast(scale.expectedHolders(p), others) < kChanceBound / std::max(scale.lines, 1.0) ? others : 0;
}

double expectedSharers(const StoreScale& scale, const Piece* pieces, const double* priors, const size_t* others, int n) {
    if (n == 0 || scale.lines <= 0) return 0;
    const double identityShare = std::min(1.0, scale.identities / scale.lines);
    const double perAdapter = scale.adaptersPerLine();
    // The chance that one unrelated line holds every piece but `skip`.
    auto perLine = [&](int skip) {
        double p = 1;
        for (int j = 0; j < n; ++j)
            if (j != skip) p *= priors[j] * (isIdentityPiece(pieces[j]) ? identityShare : perAdapter);
        return std::min(1.0, p);
    };
    double lambda = scale.lines * perLine(-1);
    if (n >= 2)
        for (int j = 0; j < n; ++j)
            if (others[j] > 0) lambda = std::max(lambda, static_cast<double>(others[j]) * perLine(j));
    return lambda;
}

std::vector<double> everySetsSharers(const StoreScale& scale, const Piece* pieces, const double* priors, const size_t* others, int n) {
    const uint32_t sets = uint32_t{1} << n;
    std::vector<double> lambdas(sets - 1);
    for (uint32_t mask = 1; mask < sets; ++mask) {
        Piece setPieces[kMostPieces];
        double setPriors[kMostPieces];
        size_t setOthers[kMostPieces];
        int k = 0;
        for (int j = 0; j < n; ++j)
            if (mask & (1u << j)) {
                setPieces[k] = pieces[j];
                setPriors[k] = priors[j];
                setOthers[k] = others[j];
                ++k;
            }
        lambdas[mask - 1] = expectedSharers(scale, setPieces, setPriors, setOthers, k);
    }
    return lambdas;
}

double SetTails::atLeast(size_t set, size_t f) {
    for (const auto& [at, tail] : m_known[set])
        if (at == f) return tail;
    const double tail = poissonAtLeast(m_lambdas[set], f);
    m_known[set].emplace_back(f, tail);
    return tail;
}

namespace {

template <class AtLeast>
double anyOutcomeChanceOf(const std::vector<double>& lambdas, double chance, size_t own, AtLeast atLeast) {
    if (!(chance < 1)) return 1;
    double sum = 0;
    for (size_t i = 0; i < lambdas.size(); ++i) {
        sum += i == own ? chance : tailAtMost(lambdas[i], chance, [&](size_t f) { return atLeast(i, f); });
        if (sum >= 1) return 1;
    }
    return sum;
}

}  // namespace

double anyOutcomeChance(SetTails& tails, double chance, size_t own) {
    return anyOutcomeChanceOf(tails.lambdas(), chance, own, [&](size_t set, size_t f) { return tails.atLeast(set, f); });
}

double anyOutcomeChance(const std::vector<double>& lambdas, double chance, size_t own) {
    return anyOutcomeChanceOf(lambdas, chance, own, [&](size_t set, size_t f) { return poissonAtLeast(lambdas[set], f); });
}

MatchOutcome relationOf(const LineEntry& stored, const Share& share) {
    switch (supportedBy(share.identity, share.adapters, stored.adapters())) {
        case Supported::SameHost: return MatchOutcome::Known;
        case Supported::Clone: return MatchOutcome::CloneOf;
        case Supported::Reimage: return MatchOutcome::ReimageOf;
        case Supported::Nothing: break;
    }
    return MatchOutcome::New;
}

double sharingChance(const StoreScale& scale, const LineEntry& a, const LineEntry& b, const std::function<size_t(Piece)>& othersOf) {
    Piece shared[kMostPieces];
    double priors[kMostPieces];
    size_t others[kMostPieces];
    int n = 0;
    for (int k = 0; k < a.count; ++k) {
        const Piece p = a.piece(k);
        if (!b.holds(p)) continue;
        shared[n] = p;
        priors[n] = piecePrior(p);
        others[n] = othersOf(p);
        ++n;
    }
    return poissonAtLeast(expectedSharers(scale, shared, priors, others, n), 1);
}

namespace {

// sharingChance() with each piece's other holders but `besides`.
double pairChance(const PieceStore& store, const StoreScale& scale, const LineEntry& a, const LineEntry& b, uint32_t besides) {
    return sharingChance(scale, a, b, [&](Piece p) {
        const uint32_t holders = store.holders(p);
        return familyOthers(scale, p, holders > besides ? size_t{holders - besides} : size_t{0});
    });
}

}  // namespace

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

bool oneHost(const PieceStore& store, const StoreScale& scale, const LineEntry& a, const LineEntry& b, double bound, double* chance) {
    const Share share = shareOf(a, b);
    if (relationOf(a, share) != MatchOutcome::Known && relationOf(b, share) != MatchOutcome::Known) return false;
    // The family's others: the holders of a shared piece but the two.
    *chance = pairChance(store, scale, a, b, 2);
    return *chance < bound;
}

bool rowsAreOneHost(const PieceStore& store, const StoreScale& scale, const LineEntry& e, double bound, double* chance) {
    *chance = 0;
    if (!e.identity) return false;
    if (e.rows < 2) return true;
    *chance = pairChance(store, scale, e, e, 1);
    return *chance < bound;
}

size_t hostsApart(const PieceStore& store, const std::vector<uint32_t>& members) {
    size_t hosts = 0;
    for (uint32_t m : members) hosts += store.entry(m).identity ? 1 : store.entry(m).rows;
    return hosts;
}

size_t joinHosts(const PieceStore& store, const StoreScale& scale, const std::vector<uint32_t>& members, double bound,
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
            if (oneHost(store, scale, store.entry(members[it->second]), e, bound, &chance) && groups.join(it->second, m, chance)) ++joins;
        }
    }
    return joins;
}

}  // namespace machineid
