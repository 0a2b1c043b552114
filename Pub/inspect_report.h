// The inspector's report model: what each group of this host's line stands
// for, what the sources gave, and the warnings about them. The views
// (inspect_views.h) write it as text or JSON; the rules that raise its
// warnings are in inspect_warnings.h.
#ifndef PUB_INSPECT_REPORT_H
#define PUB_INSPECT_REPORT_H

#include <string>
#include <vector>

#include "host_sources.h"
#include "inspect_kernel_facts.h"
#include "line_shape.h"

namespace machineid {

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
    SlotAssignment assignment;
    // What the kernel knows of the devices and addresses.
    KernelFacts facts;
    unsigned short slots[kSlotCount] = {};
    GroupSource sources[kSlotCount];
    // The groups and the line; all "" when there is no line (failure says
    // why).
    std::string groups[kSlotCount];
    std::string line;
    SourceFailure failure;
    std::vector<ReportWarning> warnings;
    // The app-specific line and its groups, when one was asked for.
    std::string appLine;
    std::string appGroups[kSlotCount];

    // The list held fewer records than the kernel has.
    bool listTruncated() const {
        return walk.listFull() && (listedRecords < 0 || static_cast<size_t>(listedRecords) > walk.records.size());
    }
};

// The report for what the sources gave; reads nothing of the host.
// listedRecords is the kernel's count of records (-1 when unknown); without
// facts, a device is judged virtual by its name alone, as where sysfs is
// not mounted.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords = -1,
                          const KernelFacts* facts = nullptr);
// The report for this host; with an app ID, also its app-specific groups,
// from the same reading of the identity text and the same walk.
MachineReport inspectMachine(const std::string& appId = std::string());

}  // namespace machineid

#endif
