// The inspector's --compare: the comparison of two lines, and its status.
#include "compare_mode.h"

#include "comparison_views.h"
#include "messages.h"

namespace machineid {

int compareMachineIdLines(const std::string& first, const std::string& second, const CompareRequest& r, FILE* out, FILE* err) {
    const LineComparison c = compareLines(first, second, r.appId);
    if (!c.ok) {
        // Each malformed line, or what else is wrong (the app ID).
        std::string message;
        if (!c.lines[0].error.empty()) message += std::string("the first line: ") + c.lines[0].error + "\n";
        if (!c.lines[1].error.empty()) message += std::string(secondLineName(r)) + ": " + c.lines[1].error + "\n";
        if (message.empty()) message = c.error + "\n";
        return jsonError(message, r.json, r.pretty, out, err);
    }
    fputs((r.json ? formatComparisonJson(c, r) : formatComparisonText(c, r)).c_str(), out);
    if (r.rule) return ruleHolds(c, *r.rule) ? 0 : 1;
    return c.equal ? 0 : 1;
}

}  // namespace machineid
