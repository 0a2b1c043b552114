// The inspector: where each group of this host's machine ID comes from,
// which of its sources are known to be volatile, and how two lines differ.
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
    unsigned short slots[10] = {};
    GroupSource sources[10];
    std::string groups[10];
    std::string line;
    std::vector<int> pastLastSlot;  // qualifying records beyond the eighth
    std::vector<ReportWarning> warnings;
};

// The report for what the sources gave; reads nothing of the host.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk);
// The report for this host.
MachineReport inspectMachine();

std::string formatReportText(const MachineReport& report);
std::string formatReportJson(const MachineReport& report);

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

// Compares two lines; returns the exit status (0 equal, 1 different,
// 2 malformed) and writes what it found to out, or the fault to err.
int compareMachineIdLines(const std::string& first, const std::string& second, FILE* out, FILE* err);

// The whole command line of the inspector.
int runInspector(int argc, char** argv, FILE* out, FILE* err);

#endif
