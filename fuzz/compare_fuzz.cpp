// The --compare parsing and the comparison on arbitrary bytes: two lines
// split at the first newline. Well-formed lines compare equal exactly when
// they are the same text, and every kept or moved group points at its twin;
// anything else is reported as malformed with status 2; only evidence
// makes the same host or holds a rule.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "inspector.h"
#include "compare_mode.h"
#include "machine_report.h"
#include "report_views.h"
#include "machineid/line_compare.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string first = input.substr(0, cut);
    const std::string second = cut == std::string::npos ? first : input.substr(cut + 1);

    const ParsedLine a = parseLine(first);
    const ParsedLine b = parseLine(second);
    if (a.ok != a.error.empty() || b.ok != b.error.empty()) abort();
    FILE* sink = fopen("/dev/null", "w");
    if (!sink) return 0;
    const int status = compareMachineIdLines(first, second, false, sink, sink);
    fclose(sink);
    if (!a.ok || !b.ok) {
        if (status != 2) abort();
    } else if (status != (first == second ? 0 : 1)) {
        abort();
    }
    // The alignment is one: a kept or moved group's place points back at
    // it, and the counts stay within the line.
    const LineComparison c = compareLines(first, second, size % 2 ? "app" : "");
    if (c.ok != (a.ok && b.ok)) abort();
    if (!c.ok) return 0;
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < kSlotCount; ++k) {
            const GroupFinding& g = c.groups[side][k];
            if (g.cls == GroupClass::Kept || g.cls == GroupClass::Moved) {
                if (g.place < kFirstAdapterSlot || g.place >= kSlotCount) abort();
                const GroupFinding& back = c.groups[1 - side][g.place];
                if (back.place != k || back.cls != g.cls || (g.cls == GroupClass::Kept) != (g.place == k)) abort();
                if (c.lines[side].groups[k] != c.lines[1 - side].groups[g.place]) abort();
            }
        }
    }
    if (c.adaptersPresent < 0 || c.adaptersPresent > c.adaptersInFirst || c.adaptersInFirst > kAdapterSlots) abort();
    // Only evidence makes the same host: group 0 standing for a source on
    // both lines; equal lines are the same host exactly when it does. No
    // rule holds on lines that identify nothing or whose evidence is unknown.
    if (c.verdict == Verdict::SameHost && !(c.identityShared && c.evidence[0].identity && c.evidence[1].identity)) abort();
    if (c.equal && (c.verdict == Verdict::SameHost) != (c.evidenceKnown && c.evidence[0].identity)) abort();
    if (!c.evidenceKnown || c.evidence[0].identifiesNothing()) {
        for (const char* text : {"identity", "identity+1", "1", "9"}) {
            AcceptRule rule;
            std::string why;
            if (parseAcceptRule(text, &rule, &why) && ruleHolds(c, rule)) abort();
        }
    }
    return 0;
}
