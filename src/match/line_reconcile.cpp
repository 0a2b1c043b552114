// The hosts of a whole store: entries joined through the pairs of pieces
// they share, and families weighed over the postings of one piece.
#include "machineid/line_reconcile.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "piece_priors.h"
#include "piece_store.h"
#include "store_weighing.h"

namespace machineid {

namespace {

// Counts one more, up to 2: whether this one made it two.
bool reachesTwo(uint8_t& count) { return count < 2 && ++count == 2; }

struct Join {
    size_t a, b;
    double chance;
};

// The hosts (by their roots) of the entries that hold a piece.
std::vector<size_t> hostsHolding(const PieceStore& store, Piece p, Groups& hosts, InterruptTicker& tick) {
    std::vector<size_t> roots;
    store.forHolders(p, [&](uint32_t e) {
        tick();
        roots.push_back(hosts.find(e));
    });
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

}  // namespace

Reconciliation reconcile(const LineIndex& index, const MatchOptions& options) {
    const PieceStore& store = piecesOf(index);
    const size_t entries = store.entries();
    const double bound = options.chanceBound;
    // Each line asks among the others.
    const StoreScale scale = scaleOf(store, 0).resized(store.rows() > 0 ? static_cast<double>(store.rows() - 1) : 0.0);
    size_t asking = 0;
    for (uint32_t e = 0; e < entries; ++e) asking += store.entry(e).count > 0;
    Reconciliation r;
    r.chanceBound = bound;
    r.joinBound = bound / static_cast<double>(std::max<size_t>(asking, 1));
    InterruptTicker tick(options);
    Groups hosts(entries);
    std::vector<Join> reimages;
    std::vector<PossibleJoin> possible;

    // The expected sharers of every set of an entry's pieces, for the one
    // chance of a same-host join, made for the entries that ask.
    std::unordered_map<uint32_t, std::vector<double>> setsOf;
    // The one chance of entry e's set of pieces `shared` (bit k: piece k)
    // at `chance`, that set's part the chance itself.
    auto oneChance = [&](uint32_t e, uint32_t shared, double chance) {
        auto it = setsOf.find(e);
        if (it == setsOf.end()) {
            const LineEntry& x = store.entry(e);
            Piece pieces[kMostPieces];
            double priors[kMostPieces];
            size_t none[kMostPieces] = {};
            for (int k = 0; k < x.count; ++k) {
                pieces[k] = x.piece(k);
                priors[k] = piecePrior(pieces[k]);
            }
            it = setsOf.emplace(e, everySetsSharers(scale, pieces, priors, none, x.count)).first;
        }
        return anyOutcomeChance(it->second, chance, shared - 1);
    };
    // The pieces of entry x that y holds, as bits.
    auto sharedBits = [&](const LineEntry& x, const LineEntry& y) {
        uint32_t bits = 0;
        for (int k = 0; k < x.count; ++k)
            if (y.holds(x.piece(k))) bits |= 1u << k;
        return bits;
    };

    // Entries that share two pieces or more, through each pair of pieces.
    {
        std::vector<std::pair<uint64_t, uint32_t>> pairs;
        for (uint32_t e = 0; e < entries; ++e) {
            tick();
            const LineEntry& x = store.entry(e);
            for (int k = 0; k < x.count; ++k)
                for (int l = k + 1; l < x.count; ++l) {
                    const Piece a = std::min(x.piece(k), x.piece(l)), b = std::max(x.piece(k), x.piece(l));
                    pairs.emplace_back(static_cast<uint64_t>(a) << 32 | b, e);
                }
        }
        // Sorted in runs, and the runs merged, so that an interrupt is
        // asked between steps of a bounded size.
        constexpr size_t kRun = size_t{1} << 16;
        for (size_t from = 0; from < pairs.size(); from += kRun) {
            options.checkInterrupt();
            std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(from),
                      pairs.begin() + static_cast<std::ptrdiff_t>(std::min(pairs.size(), from + kRun)));
        }
        for (size_t width = kRun; width < pairs.size(); width *= 2)
            for (size_t from = 0; from + width < pairs.size(); from += 2 * width) {
                options.checkInterrupt();
                const auto first = pairs.begin() + static_cast<std::ptrdiff_t>(from);
                std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(width),
                                   pairs.begin() + static_cast<std::ptrdiff_t>(std::min(pairs.size(), from + 2 * width)));
            }
        for (size_t first = 0, end = 0; first < pairs.size(); first = end) {
            end = first + 1;
            while (end < pairs.size() && pairs[end].first == pairs[first].first) ++end;
            const uint32_t anchor = pairs[first].second;
            const LineEntry& a = store.entry(anchor);
            // The family's others: the holders of either piece that do not
            // hold both.
            const Piece p = static_cast<Piece>(pairs[first].first >> 32), q = static_cast<Piece>(pairs[first].first);
            const size_t together = end - first;
            // The family's others of the pair's pieces, weighed once for
            // the run; of another piece both hold, none.
            const size_t pOthers = familyOthers(scale, p, store.holders(p) - together);
            const size_t qOthers = familyOthers(scale, q, store.holders(q) - together);
            const auto others = [&](Piece piece) { return piece == p ? pOthers : piece == q ? qOthers : size_t{0}; };
            tick();
            for (size_t at = first + 1; at < end; ++at) {
                tick();
                const uint32_t other = pairs[at].second;
                const LineEntry& b = store.entry(other);
                const Share share = shareOf(a, b);
                double chance = sharingChance(scale, a, b, others);
                // Two pieces shared or more: the same host or a re-image.
                const MatchOutcome kind = relationOf(a, share);
                if (kind == MatchOutcome::Known) {
                    // As a match of either line finds the other: the one
                    // chance over every set of its pieces.
                    if (chance < bound) chance = std::min(oneChance(anchor, sharedBits(a, b), chance), oneChance(other, sharedBits(b, a), chance));
                    if (chance < bound) hosts.join(anchor, other, chance);
                } else if (chance < r.joinBound) {
                    reimages.push_back({anchor, other, chance});
                } else if (chance < bound) {
                    possible.push_back({kind, {anchor, other}, chance});
                }
            }
        }
    }

    // Families: the hosts that hold one piece, more of them than uniform
    // values would give a piece, weighed once over its postings.
    Groups clones(entries), reimageFamilies(entries);
    for (const Join& j : reimages) reimageFamilies.join(hosts.find(j.a), hosts.find(j.b), j.chance);
    {
        std::unordered_set<Piece> weighed;
        for (uint32_t e = 0; e < entries; ++e) {
            const LineEntry& x = store.entry(e);
            tick();
            for (int k = 0; k < x.count; ++k) {
                const Piece p = x.piece(k);
                if (store.holders(p) < 2 || !weighed.insert(p).second) continue;
                const std::vector<size_t> roots = hostsHolding(store, p, hosts, tick);
                if (roots.size() < 2) continue;
                const bool identity = x.slots[k] == kIdentitySlot;
                // One of the hosts asks: the others share the piece with it.
                const double chance = poissonAtLeast(scale.expectedHolders(p), roots.size() - 1);
                if (chance < r.joinBound) {
                    Groups& family = identity ? clones : reimageFamilies;
                    for (size_t root : roots) family.join(roots[0], root, chance);
                } else if (chance < bound) {
                    possible.push_back({identity ? MatchOutcome::CloneOf : MatchOutcome::ReimageOf, roots, chance});
                }
            }
        }
    }

    // Rows of one text are one host when the text is the same host to
    // itself (it has an identity) at a chance below the bound, as a match of
    // one against the other finds it; otherwise (a line without identity,
    // or that identifies nothing) each row is a host of its own.
    std::vector<bool> oneHostStoredAgain(entries, false);
    std::vector<double> againChance(entries, 0.0);
    std::vector<uint32_t> entriesOfHost(entries, 0);
    for (uint32_t e = 0; e < entries; ++e) ++entriesOfHost[hosts.find(e)];
    options.checkInterrupt();
    for (uint32_t e = 0; e < entries; ++e) {
        bool again = rowsAreOneHost(store, scale, store.entry(e), bound, &againChance[e]);
        // Rows of one text are one host as a match of the line finds its
        // other rows: at the one chance.
        if (again && store.entry(e).rows > 1) {
            againChance[e] = oneChance(e, (1u << store.entry(e).count) - 1, againChance[e]);
            again = againChance[e] < bound;
        }
        oneHostStoredAgain[e] = again || entriesOfHost[hosts.find(e)] > 1;
    }
    // The entries in each clone and re-image family.
    // (Counted up to 2: only whether a family holds several is asked.)
    std::vector<uint8_t> cloneEntries(entries, 0), reimageEntries(entries, 0);
    for (uint32_t e = 0; e < entries; ++e) {
        reachesTwo(cloneEntries[clones.find(hosts.find(e))]);
        reachesTwo(reimageEntries[reimageFamilies.find(hosts.find(e))]);
    }

    // Each row's place: entries by their first rows, a host by its first
    // entry's first row.
    const size_t n = store.rows();
    r.lines.resize(n);
    std::vector<uint8_t> linesOfHost(n, 0), hostsOfClone(n, 0), hostsOfReimage(n, 0);
    auto firstRowOf = [&](size_t e) { return static_cast<size_t>(store.entry(static_cast<uint32_t>(e)).firstRow); };
    for (size_t i = 0; i < n; ++i) {
        tick();
        ReconciledLine& line = r.lines[i];
        const uint32_t e = store.entryOfRow(i);
        line.duplicateOf = firstRowOf(e);
        if (line.duplicateOf != i) ++r.duplicates;
        const size_t root = hosts.find(e), clone = clones.find(root), reimage = reimageFamilies.find(root);
        // A row of a text that is no host stored again is a host of its own,
        // in its text's families when they hold other entries.
        const bool own = !oneHostStoredAgain[e];
        const bool inClone = !own || cloneEntries[clone] > 1, inReimage = !own || reimageEntries[reimage] > 1;
        line.host = own ? i : firstRowOf(root);
        if (!own) line.hostChance = std::max(hosts.chance(e), store.entry(e).rows > 1 ? againChance[e] : 0.0);
        line.cloneFamily = inClone ? firstRowOf(clone) : i;
        line.cloneChance = inClone ? clones.chance(root) : 0;
        line.reimageFamily = inReimage ? firstRowOf(reimage) : i;
        line.reimageChance = inReimage ? reimageFamilies.chance(root) : 0;
        if (line.host == i) {
            ++r.hosts;
            if (reachesTwo(hostsOfClone[line.cloneFamily])) ++r.cloneFamilies;
            if (reachesTwo(hostsOfReimage[line.reimageFamily])) ++r.reimageFamilies;
        }
        if (reachesTwo(linesOfHost[line.host])) ++r.severalTimes;
    }

    // The possible joins that the joins made did not make already, by the
    // hosts' first lines, each once.
    for (PossibleJoin& p : possible) {
        std::vector<size_t> roots;
        for (size_t e : p.hosts) roots.push_back(hosts.find(e));
        std::sort(roots.begin(), roots.end());
        roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
        if (p.kind != MatchOutcome::Known) {
            Groups& family = p.kind == MatchOutcome::CloneOf ? clones : reimageFamilies;
            bool joined = true;
            for (size_t root : roots) joined = joined && family.find(root) == family.find(roots[0]);
            if (joined) roots.resize(1);
        }
        if (roots.size() < 2) continue;
        PossibleJoin kept{p.kind, {}, p.chance};
        for (size_t root : roots) kept.hosts.push_back(firstRowOf(root));
        r.possible.push_back(std::move(kept));
    }
    std::sort(r.possible.begin(), r.possible.end(), [](const PossibleJoin& a, const PossibleJoin& b) {
        return a.hosts != b.hosts ? a.hosts < b.hosts : a.kind != b.kind ? a.kind < b.kind : a.chance < b.chance;
    });
    r.possible.erase(std::unique(r.possible.begin(), r.possible.end(),
                                 [](const PossibleJoin& a, const PossibleJoin& b) { return a.hosts == b.hosts && a.kind == b.kind; }),
                     r.possible.end());
    return r;
}

}  // namespace machineid
