// The warning rules of the inspector's report.
#ifndef MACHINEID_REPORT_WARNINGS_H
#define MACHINEID_REPORT_WARNINGS_H

#include <string>

#include "machine_report.h"

namespace machineid {

// Adds every warning that the report's sources raise, sorted by group, with
// those that concern no single group last.
void addWarnings(MachineReport& report);

// Whether code is one the report or --check can raise.
bool isWarningCode(const std::string& code);
// Every warning code, in order, joined by ", ".
std::string warningCodeList();

}  // namespace machineid

#endif
