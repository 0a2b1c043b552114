// The hosts of a whole store, from each line's match against the others.
#include "machineid/line_reconcile.h"

#include "match_family.h"

#include <stdint.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace machineid {

namespace {

// Lines joined into groups, each group's root its first line.
class Groups {
public:
    explicit Groups(size_t n) : m_parent(n), m_chance(n, 0.0) { std::iota(m_parent.begin(), m_parent.end(), size_t{0}); }
    size_t find(size_t i) {
        while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    void join(size_t a, size_t b, double chance) {
        a = find(a);
        b = find(b);
        if (a > b) std::swap(a, b);
        m_parent[b] = a;
        m_chance[a] = std::max({m_chance[a], m_chance[b], chance});
    }
    double chance(size_t i) { return m_chance[find(i)]; }

private:
    std::vector<size_t> m_parent;
    std::vector<double> m_chance;
};

struct Join {
    size_t a, b;
    double chance;
};

// Each line's pieces as numbers, and the lines of each piece.
struct PieceTable {
    std::vector<uint32_t> start;   // line i's pieces are pieces[start[i] .. start[i + 1]), group 0 first
    std::vector<uint32_t> pieces;
    std::vector<bool> identity;    // line i's first piece is its group 0
    std::vector<uint32_t> postingStart;  // piece p's lines are lines[postingStart[p] .. postingStart[p + 1])
    std::vector<uint32_t> lines;
};

PieceTable pieceTable(const LineIndex& index) {
    PieceTable t;
    std::unordered_map<std::string, uint32_t> number;
    t.start.reserve(index.size() + 1);
    t.identity.reserve(index.size());
    for (size_t i = 0; i < index.size(); ++i) {
        t.start.push_back(static_cast<uint32_t>(t.pieces.size()));
        const LineEvidence ev = lineEvidence(index.line(i), index.appId());
        t.identity.push_back(ev.identity);
        for (const std::string& name : ev.pieceNames())
            t.pieces.push_back(number.emplace(name, static_cast<uint32_t>(number.size())).first->second);
    }
    t.start.push_back(static_cast<uint32_t>(t.pieces.size()));
    t.postingStart.assign(number.size() + 1, 0);
    for (uint32_t p : t.pieces) ++t.postingStart[p + 1];
    std::partial_sum(t.postingStart.begin(), t.postingStart.end(), t.postingStart.begin());
    std::vector<uint32_t> fill(t.postingStart.begin(), t.postingStart.end() - 1);
    t.lines.resize(t.pieces.size());
    for (size_t i = 0; i < index.size(); ++i)
        for (uint32_t k = t.start[i]; k < t.start[i + 1]; ++k) t.lines[fill[t.pieces[k]]++] = static_cast<uint32_t>(i);
    return t;
}

}  // namespace

Reconciliation reconcile(const LineIndex& index) {
    const size_t n = index.size();
    const PieceTable t = pieceTable(index);
    const int bits = index.appId().empty() ? 16 : 24;
    const double otherLines = n > 0 ? static_cast<double>(n - 1) : 0.0;
    Groups hosts(n);
    std::vector<Join> clones, reimages;

    // Of line i's candidates: (line, the bit of the piece of i it shares).
    std::vector<std::pair<uint32_t, uint32_t>> shares;
    struct Family {
        int mostAdapters = 0;
        double chance = -1;
        std::vector<uint32_t> members;
    };
    std::vector<Family> families(1u << kSlotCount);
    std::vector<uint32_t> used;
    for (size_t i = 0; i < n; ++i) {
        shares.clear();
        const uint32_t first = t.start[i], count = t.start[i + 1] - first;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t p = t.pieces[first + k];
            for (uint32_t at = t.postingStart[p]; at < t.postingStart[p + 1]; ++at)
                if (t.lines[at] != i) shares.emplace_back(t.lines[at], 1u << k);
        }
        std::sort(shares.begin(), shares.end());
        // Each candidate once, with the mask of what it shares.
        size_t kept = 0;
        for (size_t at = 0; at < shares.size(); ++at) {
            if (kept > 0 && shares[kept - 1].first == shares[at].first)
                shares[kept - 1].second |= shares[at].second;
            else
                shares[kept++] = shares[at];
        }
        shares.resize(kept);
        for (const auto& [j, mask] : shares) {
            Family& f = families[mask];
            if (f.members.empty()) used.push_back(mask);
            f.members.push_back(j);
            const int adapters = static_cast<int>(t.start[j + 1] - t.start[j]) - (t.identity[j] ? 1 : 0);
            f.mostAdapters = std::max(f.mostAdapters, adapters);
        }
        // Each family weighed in hosts: members that share other pieces
        // among themselves are one host stored several times. Fewer hosts
        // only make the chance larger, so a family that chance explains as
        // it stands is not counted.
        const bool identity = t.identity[i];
        const int presentedAdapters = static_cast<int>(count) - (identity ? 1 : 0);
        const uint32_t* own = t.pieces.data() + first;
        for (uint32_t mask : used) {
            Family& f = families[mask];
            const bool identityShared = identity && (mask & 1u);
            const int adaptersShared = __builtin_popcount(mask) - (identityShared ? 1 : 0);
            auto weigh = [&](size_t size) {
                return chanceOfSharing(otherLines, bits, identityShared, adaptersShared, presentedAdapters, f.mostAdapters, size);
            };
            f.chance = weigh(f.members.size());
            if (f.members.size() < 2 || f.chance >= kChanceBound) continue;
            std::vector<std::vector<uint32_t>> unshared(f.members.size());
            for (size_t m = 0; m < f.members.size(); ++m)
                for (uint32_t k = t.start[f.members[m]]; k < t.start[f.members[m] + 1]; ++k)
                    if (std::find(own, own + count, t.pieces[k]) == own + count) unshared[m].push_back(t.pieces[k]);
            const size_t hosts = hostsInFamily(unshared);
            if (hosts != f.members.size()) f.chance = weigh(hosts);
        }
        // Only the candidates that chance does not explain are compared.
        LineEvidence presented;
        bool parsed = false;
        for (const auto& [j, mask] : shares) {
            const double chance = families[mask].chance;
            if (chance >= kChanceBound) continue;
            if (!parsed) {
                presented = lineEvidence(index.line(i), index.appId());
                parsed = true;
            }
            const LineComparison c = compareEvidence(lineEvidence(index.line(j), index.appId()), presented, index.appId());
            switch (supportsOf(c)) {
                case MatchOutcome::Known: hosts.join(i, j, chance); break;
                case MatchOutcome::CloneOf: clones.push_back({i, j, chance}); break;
                case MatchOutcome::ReimageOf: reimages.push_back({i, j, chance}); break;
                case MatchOutcome::Ambiguous:
                case MatchOutcome::New: break;
            }
        }
        for (uint32_t mask : used) {
            families[mask].members.clear();  // its room kept for the next line
            families[mask].mostAdapters = 0;
        }
        used.clear();
    }

    Reconciliation r;
    r.lines.resize(n);
    Groups cloneFamilies(n), reimageFamilies(n);
    for (const Join& j : clones)
        if (hosts.find(j.a) != hosts.find(j.b)) cloneFamilies.join(hosts.find(j.a), hosts.find(j.b), j.chance);
    for (const Join& j : reimages)
        if (hosts.find(j.a) != hosts.find(j.b)) reimageFamilies.join(hosts.find(j.a), hosts.find(j.b), j.chance);
    std::unordered_map<std::string_view, size_t> firstOfText;  // the index keeps the texts
    std::vector<size_t> linesOfHost(n, 0), hostsOfClone(n, 0), hostsOfReimage(n, 0);
    for (size_t i = 0; i < n; ++i) {
        ReconciledLine& line = r.lines[i];
        line.host = hosts.find(i);  // a group's root is its first line
        line.hostChance = hosts.chance(i);
        line.cloneFamily = cloneFamilies.find(line.host);
        line.cloneChance = cloneFamilies.chance(line.host);
        line.reimageFamily = reimageFamilies.find(line.host);
        line.reimageChance = reimageFamilies.chance(line.host);
        line.duplicateOf = firstOfText.emplace(index.line(i), i).first->second;
        if (line.duplicateOf != i) ++r.duplicates;
        if (line.host == i) {
            ++r.hosts;
            if (++hostsOfClone[line.cloneFamily] == 2) ++r.cloneFamilies;
            if (++hostsOfReimage[line.reimageFamily] == 2) ++r.reimageFamilies;
        }
        if (++linesOfHost[line.host] == 2) ++r.severalTimes;
    }
    return r;
}

}  // namespace machineid
