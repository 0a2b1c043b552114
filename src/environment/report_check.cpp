// The check: the status of a report's warnings, and its two views.
#include "report_check.h"

#include "words.h"
#include "report_views.h"

namespace machineid {

CheckResult checkReport(const MachineReport& r, const std::set<std::string>& known) {
    CheckResult c;
    std::vector<ReportWarning> raised = r.warnings;
    bool nothing = false;
    if (r.failure) {
        raised.insert(raised.begin(), {"no-line", -1, r.failure.step + " failed (" + errorText(r.failure.error) +
                                                          "); this host's line cannot be told now"});
    } else if (r.evidence.identifiesNothing()) {
        raised.insert(raised.begin(), {"identifies-nothing", -1,
                                       "no group of the line stands for a source (no identity value counts and no adapter slot "
                                       "holds a value): the line is that of every host like this one"});
        nothing = true;
    }
    for (ReportWarning& w : raised) (known.count(w.code) && w.code != "no-line" ? c.known : c.warnings).push_back(std::move(w));
    const bool nothingKnown = nothing && known.count("identifies-nothing");
    c.status = c.warnings.empty() ? 0 : nothing && !nothingKnown ? kCheckIdentifiesNothing : 1;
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
    j.add("status", Json::number(c.status)).add("warnings", warningsJson(c.warnings)).add("known", warningsJson(c.known));
    return j.write(pretty);
}

}  // namespace machineid
