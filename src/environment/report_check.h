// The inspector's check for scripts and fleets: the report's warnings
// alone, and a status that says whether the line rests on sources known not
// to change.
#ifndef MACHINEID_REPORT_CHECK_H
#define MACHINEID_REPORT_CHECK_H

#include <set>
#include <string>
#include <vector>

#include "machine_report.h"

namespace machineid {

struct CheckResult {
    // 0: no warning but known ones; 1: a warning is raised (or there is no
    // line now); 3: the line identifies nothing, being the same on every
    // host like it.
    int status = 0;
    std::vector<ReportWarning> warnings;
    std::vector<ReportWarning> known;  // raised, but of a code the caller knows (--known)
};

constexpr int kCheckIdentifiesNothing = 3;

// known: the codes a fleet knows are raised here (a cloud's virtual-machine,
// say), which leave the status as it would be without them; no-line, the
// failure to have a line now, is never known.
CheckResult checkReport(const MachineReport& report, const std::set<std::string>& known = std::set<std::string>());

// "CODE: message", one a line.
std::string formatCheckText(const CheckResult& result);
std::string formatCheckJson(const CheckResult& result, bool pretty);

}  // namespace machineid

#endif
