// A fleet as hosts make it, for the calibration of the match's chance: N
// stored lines and the lines presented to them, in a folder.
//
// A host's identity is the sum of a random machine identity file (32
// lowercase hexadecimal digits and a line feed, summed as the tool sums
// them), or with --uniform a uniform 16-bit value; it has one to three
// cards behind the loopback (with --half-one, half the hosts have one
// card), each the sum of a random hardware address. The store holds such
// hosts, some of them stored twice (a second row after a card changed), a
// golden image cloned onto 200 hosts that keep its identity, and containers
// without an identity file on one veth; each row's label names its true
// host (g and its place for the golden image's clones). Presented, each file a line a
// row:
//   new.txt       3,000 hosts never stored
//   changed.txt   300 stored hosts of two cards or more after a change
//                 that keeps the identity and two cards (a card added or
//                 replaced, docker0 coming up)
//   reimaged.txt  300 stored hosts of three cards re-imaged (a new
//                 identity, every card kept)
//   shared.txt    300 hosts never stored whose identity text two values
//                 give
// usage: calibration_fleet DIR N [--uniform] [--half-one] [SEED]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fleet_lines.h"


namespace {

struct Host {
    unsigned short identity = 0;
    std::vector<unsigned short> cards;  // behind the loopback
};

// The loopback's record first (0), then the cards.
std::string lineOf(const Host& h) {
    std::vector<unsigned short> adapters(1, 0);
    adapters.insert(adapters.end(), h.cards.begin(), h.cards.end());
    return fleet::lineOf(h.identity, adapters);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DIR N [--uniform] [--half-one] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const size_t n = strtoul(argv[2], nullptr, 10);
    bool uniform = false, halfOne = false;
    unsigned long long seed = 20270104;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--uniform") == 0)
            uniform = true;
        else if (strcmp(argv[i], "--half-one") == 0)
            halfOne = true;
        else
            seed = strtoull(argv[i], nullptr, 10);
    }
    std::mt19937_64 rng(seed);
    const std::vector<std::string>& groupOf = fleet::valueGroups();
    std::map<std::string, int> valuesOfGroup;
    for (const std::string& g : groupOf) ++valuesOfGroup[g];
    auto machineIdSum = [&] {
        static const char digits[] = "0123456789abcdef";
        unsigned sum = 0;
        for (int i = 0; i < 32; ++i) sum += static_cast<unsigned>(static_cast<unsigned char>(digits[rng() % 16])) << (8 * (i % 2));
        return static_cast<unsigned short>(sum);
    };
    auto identity = [&] {
        for (;;) {
            const unsigned short v = uniform ? static_cast<unsigned short>(rng()) : machineIdSum();
            if (v != 0) return v;
        }
    };
    auto card = [&] {
        for (;;) {
            unsigned sum = 0;
            for (int i = 0; i < 6; ++i) sum += static_cast<unsigned>(rng() % 256) << (8 * (i % 2));
            const unsigned short v = static_cast<unsigned short>(sum);
            if (v > 9) return v;
        }
    };
    auto host = [&] {
        Host h;
        h.identity = identity();
        const unsigned cards = halfOne && rng() % 2 == 0 ? 1 : 1 + static_cast<unsigned>(rng() % 3);
        for (unsigned c = 0; c < cards; ++c) h.cards.push_back(card());
        return h;
    };
    auto open = [&](const char* name) {
        FILE* f = fopen((dir + "/" + name).c_str(), "w");
        if (!f) perror(name), exit(1);
        return f;
    };
    FILE* stored = open("stored.txt");
    std::vector<Host> hosts;
    hosts.reserve(n);
    const size_t golden = n >= 10000 ? 200 : 0;
    const Host image = host();
    for (size_t i = 0; hosts.size() < n; ++i) {
        Host h;
        const unsigned kind = static_cast<unsigned>(rng() % 100);
        if (hosts.size() < golden) {
            h = image;
            for (auto& c : h.cards) c = card();
        } else if (kind < 3) {
            h.cards = {card()};  // a container: no identity file, one veth
        } else {
            h = host();
        }
        // Labelled with the true host: g for the golden image's clones.
        const size_t id = hosts.size();
        hosts.push_back(h);
        fprintf(stored, "%s %s%zu\n", lineOf(h).c_str(), id < golden ? "g" : "h", id);
        if (kind >= 97 && h.identity && hosts.size() < n) {  // stored again after a card changed
            Host again = h;
            again.cards.back() = card();
            hosts.push_back(again);
            fprintf(stored, "%s h%zu\n", lineOf(again).c_str(), id);
        }
    }
    FILE* fresh = open("new.txt");
    for (int i = 0; i < 3000; ++i) fprintf(fresh, "%s\n", lineOf(host()).c_str());
    FILE* shared = open("shared.txt");
    for (int i = 0; i < 300;) {
        Host h = host();
        if (valuesOfGroup[groupOf[h.identity]] < 2) continue;
        fprintf(shared, "%s\n", lineOf(h).c_str());
        ++i;
    }
    FILE* changed = open("changed.txt");
    FILE* reimaged = open("reimaged.txt");
    int changes = 0, reimages = 0;
    while (changes < 300 || reimages < 300) {
        const size_t at = golden + static_cast<size_t>(rng() % (hosts.size() - golden));
        Host h = hosts[at];
        if (!h.identity || h.cards.size() < 2) continue;
        if (changes < 300) {
            Host c = h;
            switch (rng() % 3) {
                case 0: c.cards.push_back(card()); break;                    // a card added
                case 1: c.cards.insert(c.cards.begin(), card()); break;      // docker0 comes up ahead
                default:
                    if (c.cards.size() >= 3) c.cards.back() = card();        // a card replaced
                    else c.cards.push_back(card());
            }
            fprintf(changed, "%s\n", lineOf(c).c_str());
            ++changes;
        }
        if (reimages < 300 && h.cards.size() == 3) {
            Host r = h;
            r.identity = identity();
            fprintf(reimaged, "%s\n", lineOf(r).c_str());
            ++reimages;
        }
    }
    for (FILE* f : {stored, fresh, shared, changed, reimaged})
        if (fclose(f) != 0) return 1;
    return 0;
}
