// The inspector's views of a report: text for a terminal and JSON for
// programs.
#ifndef PUB_INSPECT_VIEWS_H
#define PUB_INSPECT_VIEWS_H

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

// An error of a mode: each line of message on err after the program's
// name, and in JSON mode also on out as one object {"error": message, ...}
// with the lines joined by "; ". Returns 2.
int jsonError(const std::string& message, bool json, bool pretty, FILE* out, FILE* err);

// A store that holds no line is said on err: a match against it finds
// nothing for want of lines, not for want of a host.
void noteEmptyStore(const std::string& store, size_t lines, FILE* err);

// Pieces of a line by their slots, as the JSON views give them: their
// names, "identity:6eWH", "adapter:W2iu".
Json piecesJson(const ParsedLine& line, const std::vector<int>& slots);

// Warnings as the JSON views give them: code, group (or null) and message.
Json warningsJson(const std::vector<ReportWarning>& warnings);

}  // namespace machineid

#endif
