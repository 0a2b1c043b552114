// The inspector's check for scripts and fleets: the report's warnings
// alone, and a status that says whether the line rests on sources known not
// to change.
#ifndef PUB_INSPECT_CHECK_H
#define PUB_INSPECT_CHECK_H

#include <string>
#include <vector>

#include "inspect_report.h"

namespace machineid {

struct CheckResult {
    // 0: no warning; 1: a warning is raised (or there is no line now);
    // 3: the line identifies nothing, being the same on every host like it.
    int status = 0;
    std::vector<ReportWarning> warnings;
};

constexpr int kCheckIdentifiesNothing = 3;

CheckResult checkReport(const MachineReport& report);

// "CODE: message", one a line.
std::string formatCheckText(const CheckResult& result);
std::string formatCheckJson(const CheckResult& result, bool pretty);

}  // namespace machineid

#endif
