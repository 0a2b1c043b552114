// The lines of generated hosts for the benchmarks' fleets: the group of
// every 16-bit value rendered once by the library, and a host's line from
// its identity value and its adapters' values in list order (0 for a
// record without an address, such as the loopback).
#ifndef BENCH_FLEET_LINES_H
#define BENCH_FLEET_LINES_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "line_assembly.h"

namespace fleet {

inline const std::vector<std::string>& valueGroups() {
    static const std::vector<std::string> groups = [] {
        std::vector<std::string> g(65536);
        for (unsigned v = 0; v < 65536; ++v) {
            unsigned short slots[machineid::kSlotCount] = {static_cast<unsigned short>(v)};
            std::string rendered[machineid::kSlotCount];
            if (!machineid::renderGroups(slots, rendered)) abort();
            g[v] = rendered[0];
        }
        return g;
    }();
    return groups;
}

inline std::string lineOf(unsigned short identity, const std::vector<unsigned short>& adapters) {
    using namespace machineid;
    unsigned short slots[kSlotCount] = {};
    slots[kIdentitySlot] = identity;
    for (size_t n = 0; n < adapters.size() && n < static_cast<size_t>(kAdapterSlots); ++n) slots[kFirstAdapterSlot + n] = adapters[n];
    std::string groups[kSlotCount];
    for (int k = 0; k < kSlotCount; ++k) groups[k] = valueGroups()[slots[k] ? slots[k] : static_cast<size_t>(k)];
    return joinGroups(groups);
}

}  // namespace fleet

#endif
