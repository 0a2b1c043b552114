// The check: the status of a report's warnings, and its two views.
#include "inspect_check.h"

#include "inspect_words.h"
#include "inspect_views.h"

namespace machineid {

CheckResult checkReport(const MachineReport& r) {
    CheckResult c;
    c.warnings = r.warnings;
    if (r.failure) {
        c.warnings.insert(c.warnings.begin(), {"no-line", -1, r.failure.step + " failed (" + errorText(r.failure.error) +
                                                                  "); this host's line cannot be told now"});
    } else if (r.evidence.identifiesNothing()) {
        c.warnings.insert(c.warnings.begin(), {"identifies-nothing", -1,
                                               "no group of the line stands for a source (no identity value counts and no "
                                               "adapter slot holds a value): the line is that of every host like this one"});
        c.status = kCheckIdentifiesNothing;
        return c;
    }
    c.status = c.warnings.empty() ? 0 : 1;
    return c;
}

std::string formatCheckText(const CheckResult& c) {
    std::string out;
    // Names of devices are escaped as in the report: a terminal never gets
    // their bytes raw.
    for (const ReportWarning& w : c.warnings) out += w.code + ": " + printable(w.message) + "\n";
    return out;
}

std::string formatCheckJson(const CheckResult& c, bool pretty) {
    Json j = Json::object();
    j.add("status", Json::number(c.status)).add("warnings", warningsJson(c.warnings));
    return j.write(pretty);
}

}  // namespace machineid
