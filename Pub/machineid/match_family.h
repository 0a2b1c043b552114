// How many hosts a family of candidates stands for. A family is the stored
// lines that share exactly the same pieces with a presented line; chance
// gives a family of several only rarely, but not when its lines are one
// host stored several times. Lines that share any other piece among
// themselves (a card, or the identity where the family shares adapters)
// count as one.
#ifndef PUB_MATCH_FAMILY_H
#define PUB_MATCH_FAMILY_H

#include <stddef.h>

#include <numeric>
#include <unordered_map>
#include <vector>

namespace machineid {

// others[m]: the pieces of member m that the presented line does not have.
template <class Piece, class Hash = std::hash<Piece>>
size_t hostsInFamily(const std::vector<std::vector<Piece>>& others) {
    std::vector<size_t> parent(others.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    auto find = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    size_t hosts = others.size();
    std::unordered_map<Piece, size_t, Hash> firstWith;
    for (size_t m = 0; m < others.size(); ++m)
        for (const Piece& p : others[m]) {
            const auto [it, fresh] = firstWith.emplace(p, m);
            if (fresh) continue;
            const size_t a = find(it->second), b = find(m);
            if (a != b) {
                parent[b] = a;
                --hosts;
            }
        }
    return hosts;
}

}  // namespace machineid

#endif
