// A generated fleet for the match benchmarks: N stored lines rendered by the
// library from generated slots (servers with one to three adapters and
// sometimes docker0, containers without identity file, clones of stored
// hosts) and M presented lines, half of them changed lines of stored hosts
// (docker0 coming up ahead, an adapter gone, a second address), half new.
// usage: fleet_gen STORED_FILE PRESENTED_FILE [N [M [SEED]]]
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "fleet_lines.h"

using namespace machineid;

namespace {

struct Host {
    unsigned short identity = 0;
    std::vector<unsigned short> adapters;  // in list order, the loopback first (0)
};

std::string lineOf(const Host& h) { return fleet::lineOf(h.identity, h.adapters); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s STORED_FILE PRESENTED_FILE [N [M [SEED]]]\n", argv[0]);
        return 2;
    }
    const size_t n = argc > 3 ? strtoul(argv[3], nullptr, 10) : 1000000;
    const size_t m = argc > 4 ? strtoul(argv[4], nullptr, 10) : 1000;
    std::mt19937_64 rng(argc > 5 ? strtoull(argv[5], nullptr, 10) : 20261217);
    auto value = [&] { return static_cast<unsigned short>(1 + rng() % 65535); };
    auto server = [&] {
        Host h;
        h.identity = value();
        h.adapters.push_back(0);
        if (rng() % 4 == 0) h.adapters.push_back(value());  // docker0
        for (unsigned c = 1 + rng() % 3; c > 0; --c) h.adapters.push_back(value());
        return h;
    };
    std::vector<Host> hosts;
    hosts.reserve(n);
    FILE* stored = fopen(argv[1], "w");
    FILE* presented = fopen(argv[2], "w");
    if (!stored || !presented) return 1;
    for (size_t i = 0; i < n; ++i) {
        Host h;
        const unsigned kind = rng() % 20;
        if (kind == 0) {  // a container: no identity file, a random veth
            h.adapters = {0, value()};
        } else if (kind == 1 && !hosts.empty()) {  // a clone of a stored host on new adapters
            h = hosts[rng() % hosts.size()];
            for (size_t a = 1; a < h.adapters.size(); ++a) h.adapters[a] = value();
        } else {
            h = server();
        }
        hosts.push_back(h);
        fprintf(stored, "%s host-%zu\n", lineOf(h).c_str(), i);
    }
    for (size_t i = 0; i < m; ++i) {
        Host h;
        if (i % 2 == 0) {
            h = hosts[rng() % hosts.size()];
            switch (rng() % 3) {
                case 0: h.adapters.insert(h.adapters.begin() + 1, value()); break;  // docker0 comes up ahead
                case 1: if (h.adapters.size() > 2) h.adapters.pop_back(); break;   // an adapter gone
                default: h.adapters.push_back(h.adapters.back()); break;           // a second address
            }
        } else {
            h = server();
        }
        fprintf(presented, "%s\n", lineOf(h).c_str());
    }
    return fclose(stored) == 0 && fclose(presented) == 0 ? 0 : 1;
}
