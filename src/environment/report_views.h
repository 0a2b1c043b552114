// The inspector's views of a report: text for a terminal and JSON for
// programs.
#ifndef MACHINEID_REPORT_VIEWS_H
#define MACHINEID_REPORT_VIEWS_H

#include <stdio.h>

#include <string>

#include "machine_report.h"
#include "json_writer.h"

namespace machineid {

std::string formatReportText(const MachineReport& report);

// JSON: pretty is indented with one field a line, otherwise one line.
// Strings are UTF-8; a byte that is not part of valid UTF-8 is written as
// the code point U+DC00 plus the byte (\udc80 to \udcff), so that distinct
// byte strings stay distinct.
std::string formatReportJson(const MachineReport& report, bool pretty = true);

// Warnings as the JSON views give them: code, group (or null) and message.
Json warningsJson(const std::vector<ReportWarning>& warnings);

}  // namespace machineid

#endif
