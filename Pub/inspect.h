// The inspector: where each group of this host's machine ID comes from,
// which of its sources are known to be volatile, and how two lines differ.
//
//   inspect_report.cpp    the report model, built from what the sources gave
//   inspect_warnings.cpp  the warning rules
//   inspect_text.cpp      the text report
//   inspect_json.cpp      the JSON report
//   inspect_compare.cpp   parsing and comparing machine ID lines
//   inspect_cli.cpp       the command line
#ifndef PUB_INSPECT_H
#define PUB_INSPECT_H

#include <stdio.h>

#include <string>
#include <vector>

#include "machineid.h"

// What a group stands for.
struct GroupSource {
    enum Kind { IdentityFile, Volume, Record, Empty };
    Kind kind = Empty;
    int record = -1;  // index into the walk's records, for Record
};

struct ReportWarning {
    std::string code;  // stable, for --json
    int group = -1;    // the group it concerns, or -1
    std::string message;
};

struct MachineReport {
    IdentityReport identity;
    InterfaceWalk walk;
    // How many records the kernel has in all, asked for separately when the
    // walk's list filled its buffer; -1 when not asked.
    int listedRecords = -1;
    unsigned short slots[10] = {};
    GroupSource sources[10];
    std::string groups[10];
    std::string line;
    std::vector<int> pastLastSlot;  // qualifying records beyond the eighth
    std::vector<ReportWarning> warnings;
    // The app-specific line and its groups, when one was asked for.
    std::string appLine;
    std::string appGroups[10];

    // The list held fewer records than the kernel has.
    bool listTruncated() const {
        return walk.listFull() && (listedRecords < 0 || static_cast<size_t>(listedRecords) > walk.records.size());
    }
};

// The report for what the sources gave; reads nothing of the host.
// listedRecords is the kernel's count of records (-1 when unknown).
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords = -1);
// The report for this host; with an app ID, also its app-specific groups,
// from the same reading of the identity text and the same walk.
MachineReport inspectMachine(const std::string& appId = std::string());

// The device a record belongs to: its name up to a ":" that starts an
// address label ("eth0:1" belongs to "eth0").
std::string deviceName(const std::string& recordName);

std::string formatReportText(const MachineReport& report);

// JSON: pretty is indented with one field a line, otherwise one line.
// Strings are UTF-8; a byte that is not part of valid UTF-8 is written as
// the code point U+DC00 plus the byte (\udc80 to \udcff), so that distinct
// byte strings stay distinct.
std::string formatReportJson(const MachineReport& report, bool pretty = true);

// A machine ID line taken apart: ten groups of four Base64 characters
// joined by "-". On failure, error says what is wrong and where.
struct ParsedLine {
    bool ok = false;
    std::string groups[10];
    std::string error;
};
ParsedLine parseMachineIdLine(const std::string& text);

// What group k stands for: "the machine identity file", "the volume value",
// "the third adapter record", ...
std::string groupMeaning(int k);

// Compares two lines; secondIsHost says that the second is this host's.
// Returns 0 when they are equal, 1 when they differ and 2 when one is
// malformed; writes what it found to out, the fault to err.
int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err);

// The whole command line of the inspector.
int runInspector(int argc, char** argv, FILE* out, FILE* err);

#endif
