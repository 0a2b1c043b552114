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

// The pairs of pieces of every entry, (pair, entry), sorted: entries
// that share two pieces or more stand in one run. Sorted in runs, and the
// runs merged, so that an interrupt is asked between steps of a bounded
// size.
std::vector<std::pair<uint64_t, uint32_t>> sortedPairs(const PieceStore& store, const MatchOptions& options, InterruptTicker& tick) {
    std::vector<std::pair<uint64_t, uint32_t>> pairs;
    for (uint32_t e = 0; e < store.entries(); ++e) {
        tick();
        const LineEntry& x = store.entry(e);
        for (int k = 0; k < x.count; ++k)
            for (int l = k + 1; l < x.count; ++l) {
                const Piece a = std::min(x.piece(k), x.piece(l)), b = std::max(x.piece(k), x.piece(l));
                pairs.emplace_back(static_cast<uint64_t>(a) << 32 | b, e);
            }
    }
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
    return pairs;
}

// The pieces of entry x that y holds, as bits.
uint32_t sharedBits(const LineEntry& x, const LineEntry& y) {
    uint32_t bits = 0;
    for (int k = 0; k < x.count; ++k)
        if (y.holds(x.piece(k))) bits |= 1u << k;
    return bits;
}

// One reconcile's work, step by step: the joins of entries that share two
// pieces, the families of one piece, the rows of one text, each row's
// place, and the possible joins left.
class Reconciler {
public:
    Reconciler(const PieceStore& store, const MatchOptions& options)
        : m_store(store),
          m_options(options),
          m_bound(options.chanceBound),
          // Each line asks among the others.
          m_scale(scaleOf(store, 0).resized(store.rows() > 0 ? static_cast<double>(store.rows() - 1) : 0.0)),
          m_tick(options),
          m_hosts(store.entries()),
          m_clones(store.entries()),
          m_reimageFamilies(store.entries()) {
        size_t asking = 0;
        for (uint32_t e = 0; e < store.entries(); ++e) asking += store.entry(e).count > 0;
        m_r.chanceBound = m_bound;
        m_r.joinBound = m_bound / static_cast<double>(std::max<size_t>(asking, 1));
    }

    Reconciliation run() {
        joinSharingPairs();
        joinFamilies();
        placeRows(rowsOfOneHost());
        keepPossibleJoins();
        return std::move(m_r);
    }

private:
    // The one chance of entry e's set of pieces `shared` (bit k: piece k)
    // at `chance`, that set's part the chance itself; the expected sharers
    // of every set of an entry's pieces made for the entries that ask.
    double oneChance(uint32_t e, uint32_t shared, double chance) {
        auto it = m_setsOf.find(e);
        if (it == m_setsOf.end()) {
            const LineEntry& x = m_store.entry(e);
            Piece pieces[kMostPieces];
            double priors[kMostPieces];
            size_t none[kMostPieces] = {};
            for (int k = 0; k < x.count; ++k) {
                pieces[k] = x.piece(k);
                priors[k] = piecePrior(pieces[k]);
            }
            it = m_setsOf.emplace(e, everySetsSharers(m_scale, pieces, priors, none, x.count)).first;
        }
        return anyOutcomeChance(it->second, chance, shared - 1);
    }

    // Entries that share two pieces or more, through each pair of pieces:
    // the same host joined, re-images kept for their families, the rest
    // possible joins.
    void joinSharingPairs() {
        const std::vector<std::pair<uint64_t, uint32_t>> pairs = sortedPairs(m_store, m_options, m_tick);
        for (size_t first = 0, end = 0; first < pairs.size(); first = end) {
            end = first + 1;
            while (end < pairs.size() && pairs[end].first == pairs[first].first) ++end;
            const size_t together = end - first;
            m_tick();
            if (together < 2) continue;  // no other entry holds both pieces
            const uint32_t anchor = pairs[first].second;
            const LineEntry& a = m_store.entry(anchor);
            // The family's others: the holders of either piece that do not
            // hold both, weighed once for the run; of another piece both
            // hold, none.
            const Piece p = static_cast<Piece>(pairs[first].first >> 32), q = static_cast<Piece>(pairs[first].first);
            const size_t pOthers = familyOthers(m_scale, p, m_store.holders(p) - together);
            const size_t qOthers = familyOthers(m_scale, q, m_store.holders(q) - together);
            const auto others = [&](Piece piece) { return piece == p ? pOthers : piece == q ? qOthers : size_t{0}; };
            for (size_t at = first + 1; at < end; ++at) {
                m_tick();
                const uint32_t other = pairs[at].second;
                const LineEntry& b = m_store.entry(other);
                double chance = sharingChance(m_scale, a, b, others);
                // Two pieces shared or more: the same host or a re-image.
                const MatchOutcome kind = relationOf(a, shareOf(a, b));
                if (kind == MatchOutcome::Known) {
                    // As a match of either line finds the other: the one
                    // chance over every set of its pieces.
                    if (chance < m_bound)
                        chance = std::min(oneChance(anchor, sharedBits(a, b), chance), oneChance(other, sharedBits(b, a), chance));
                    if (chance < m_bound) m_hosts.join(anchor, other, chance);
                } else if (chance < m_r.joinBound) {
                    m_reimages.push_back({anchor, other, chance});
                } else if (chance < m_bound) {
                    m_possible.push_back({kind, {anchor, other}, chance});
                }
            }
        }
    }

    // Families: the hosts that hold one piece, more of them than uniform
    // values would give a piece, weighed once over its postings.
    void joinFamilies() {
        for (const Join& j : m_reimages) m_reimageFamilies.join(m_hosts.find(j.a), m_hosts.find(j.b), j.chance);
        std::unordered_set<Piece> weighed;
        for (uint32_t e = 0; e < m_store.entries(); ++e) {
            const LineEntry& x = m_store.entry(e);
            m_tick();
            for (int k = 0; k < x.count; ++k) {
                const Piece p = x.piece(k);
                if (m_store.holders(p) < 2 || !weighed.insert(p).second) continue;
                const std::vector<size_t> roots = hostsHolding(m_store, p, m_hosts, m_tick);
                if (roots.size() < 2) continue;
                const bool identity = x.slots[k] == kIdentitySlot;
                // One of the hosts asks: the others share the piece with it.
                const double chance = poissonAtLeast(m_scale.expectedHolders(p), roots.size() - 1);
                if (chance < m_r.joinBound) {
                    Groups& family = identity ? m_clones : m_reimageFamilies;
                    for (size_t root : roots) family.join(roots[0], root, chance);
                } else if (chance < m_bound) {
                    m_possible.push_back({identity ? MatchOutcome::CloneOf : MatchOutcome::ReimageOf, roots, chance});
                }
            }
        }
    }

    // Rows of one text are one host when the text is the same host to
    // itself (it has an identity) at a chance below the bound, as a match of
    // one against the other finds it; otherwise (a line without identity,
    // or that identifies nothing) each row is a host of its own. Whether
    // each entry's rows are one host stored again, their chance kept.
    std::vector<bool> rowsOfOneHost() {
        const size_t entries = m_store.entries();
        std::vector<bool> oneHostStoredAgain(entries, false);
        m_againChance.assign(entries, 0.0);
        std::vector<uint32_t> entriesOfHost(entries, 0);
        for (uint32_t e = 0; e < entries; ++e) ++entriesOfHost[m_hosts.find(e)];
        m_options.checkInterrupt();
        for (uint32_t e = 0; e < entries; ++e) {
            bool again = rowsAreOneHost(m_store, m_scale, m_store.entry(e), m_bound, &m_againChance[e]);
            // Rows of one text are one host as a match of the line finds its
            // other rows: at the one chance.
            if (again && m_store.entry(e).rows > 1) {
                m_againChance[e] = oneChance(e, (1u << m_store.entry(e).count) - 1, m_againChance[e]);
                again = m_againChance[e] < m_bound;
            }
            oneHostStoredAgain[e] = again || entriesOfHost[m_hosts.find(e)] > 1;
        }
        return oneHostStoredAgain;
    }

    size_t firstRowOf(size_t e) const { return static_cast<size_t>(m_store.entry(static_cast<uint32_t>(e)).firstRow); }

    // Each row's place: entries by their first rows, a host by its first
    // entry's first row.
    void placeRows(const std::vector<bool>& oneHostStoredAgain) {
        // The entries in each clone and re-image family.
        // (Counted up to 2: only whether a family holds several is asked.)
        std::vector<uint8_t> cloneEntries(m_store.entries(), 0), reimageEntries(m_store.entries(), 0);
        for (uint32_t e = 0; e < m_store.entries(); ++e) {
            reachesTwo(cloneEntries[m_clones.find(m_hosts.find(e))]);
            reachesTwo(reimageEntries[m_reimageFamilies.find(m_hosts.find(e))]);
        }
        const size_t n = m_store.rows();
        m_r.lines.resize(n);
        for (size_t i = 0; i < n; ++i) {
            m_tick();
            ReconciledLine& line = m_r.lines[i];
            const uint32_t e = m_store.entryOfRow(i);
            line.duplicateOf = firstRowOf(e);
            if (line.duplicateOf != i) ++m_r.duplicates;
            const size_t root = m_hosts.find(e), clone = m_clones.find(root), reimage = m_reimageFamilies.find(root);
            // A row of a text that is no host stored again is a host of its own,
            // in its text's families when they hold other entries.
            const bool own = !oneHostStoredAgain[e];
            const bool inClone = !own || cloneEntries[clone] > 1, inReimage = !own || reimageEntries[reimage] > 1;
            line.host = own ? i : firstRowOf(root);
            if (!own) line.hostChance = std::max(m_hosts.chance(e), m_store.entry(e).rows > 1 ? m_againChance[e] : 0.0);
            line.cloneFamily = inClone ? firstRowOf(clone) : i;
            line.cloneChance = inClone ? m_clones.chance(root) : 0;
            line.reimageFamily = inReimage ? firstRowOf(reimage) : i;
            line.reimageChance = inReimage ? m_reimageFamilies.chance(root) : 0;
            if (line.host == i) ++m_r.hosts;
        }
        // The groups of several.
        const GroupSizes sizes = groupSizes(m_r);
        for (size_t i = 0; i < n; ++i) {
            m_r.severalTimes += sizes.hostRows[i] > 1;
            m_r.cloneFamilies += sizes.cloneHosts[i] > 1;
            m_r.reimageFamilies += sizes.reimageHosts[i] > 1;
        }
    }

    // The possible joins that the joins made did not make already, by the
    // hosts' first lines, each once.
    void keepPossibleJoins() {
        for (PossibleJoin& p : m_possible) {
            std::vector<size_t> roots;
            for (size_t e : p.hosts) roots.push_back(m_hosts.find(e));
            std::sort(roots.begin(), roots.end());
            roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
            if (p.kind != MatchOutcome::Known) {
                Groups& family = p.kind == MatchOutcome::CloneOf ? m_clones : m_reimageFamilies;
                bool joined = true;
                for (size_t root : roots) joined = joined && family.find(root) == family.find(roots[0]);
                if (joined) roots.resize(1);
            }
            if (roots.size() < 2) continue;
            PossibleJoin kept{p.kind, {}, p.chance};
            for (size_t root : roots) kept.hosts.push_back(firstRowOf(root));
            m_r.possible.push_back(std::move(kept));
        }
        std::vector<PossibleJoin>& possible = m_r.possible;
        std::sort(possible.begin(), possible.end(), [](const PossibleJoin& a, const PossibleJoin& b) {
            return a.hosts != b.hosts ? a.hosts < b.hosts : a.kind != b.kind ? a.kind < b.kind : a.chance < b.chance;
        });
        possible.erase(std::unique(possible.begin(), possible.end(),
                                   [](const PossibleJoin& a, const PossibleJoin& b) { return a.hosts == b.hosts && a.kind == b.kind; }),
                       possible.end());
    }

    const PieceStore& m_store;
    const MatchOptions& m_options;
    const double m_bound;
    const StoreScale m_scale;
    InterruptTicker m_tick;
    Reconciliation m_r;
    Groups m_hosts, m_clones, m_reimageFamilies;
    std::vector<Join> m_reimages;
    std::vector<PossibleJoin> m_possible;
    std::unordered_map<uint32_t, std::vector<double>> m_setsOf;
    std::vector<double> m_againChance;
};

}  // namespace

Reconciliation reconcile(const LineIndex& index, const MatchOptions& options) { return Reconciler(piecesOf(index), options).run(); }

GroupSizes groupSizes(const Reconciliation& r) {
    const size_t n = r.lines.size();
    GroupSizes sizes{std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0)};
    for (size_t i = 0; i < n; ++i) {
        const ReconciledLine& line = r.lines[i];
        reachesTwo(sizes.hostRows[line.host]);
        if (line.host != i) continue;
        reachesTwo(sizes.cloneHosts[line.cloneFamily]);
        reachesTwo(sizes.reimageHosts[line.reimageFamily]);
    }
    return sizes;
}

}  // namespace machineid
