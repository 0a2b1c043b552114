// Comparing two machine ID lines group by group.
#include <stdio.h>

#include <vector>

#include "inspect_compare.h"
#include "line_shape.h"

namespace machineid {

// Both lines are parsed before either is judged, so two malformed lines give two messages in one
// run.
int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err) {
    const ParsedLine a = parseLine(first);
    const ParsedLine b = parseLine(second);
    if (!a.ok || !b.ok) {
        if (!a.ok) fprintf(err, "getmachineid-inspect: the first line: %s\n", a.error.c_str());
        if (!b.ok) fprintf(err, "getmachineid-inspect: %s: %s\n", secondIsHost ? "this host's line" : "the second line", b.error.c_str());
        return 2;
    }
    // The differing indices are collected first because their number heads the list. Equality is
    // judged on the parsed groups, position by position: the same group at another index counts as
    // a difference.
    std::vector<int> differ;
    for (int k = 0; k < kSlotCount; ++k)
        if (a.groups[k] != b.groups[k]) differ.push_back(k);
    if (differ.empty()) {
        fprintf(out, "the lines are equal\n");
        return 0;
    }
    fprintf(out, "%zu of %d groups differ:\n", differ.size(), kSlotCount);
    for (int k : differ)
        fprintf(out, "  group %d: %s: %s in the first line, %s %s\n", k, groupMeaning(k).c_str(), a.groups[k].c_str(),
                b.groups[k].c_str(), secondIsHost ? "on this host" : "in the second line");
    return 1;
}

}  // namespace machineid
