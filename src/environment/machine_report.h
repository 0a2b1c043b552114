// The inspector's report model: what each group of this host's line stands
// for, what the sources gave, and the warnings about them. inspect_build.h
// makes it, the rules of inspect_warnings.h raise its warnings, and the
// views (inspect_views.h) write it as text or JSON.
#ifndef MACHINEID_MACHINE_REPORT_H
#define MACHINEID_MACHINE_REPORT_H

#include <string>
#include <vector>

#include "host_sources.h"
#include "environment.h"
#include "kernel_facts.h"
#include "machineid/line_evidence.h"
#include "machineid/line_shape.h"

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
    // Where the inspector runs; every fact unknown when the report was
    // built from sources given to it.
    Environment environment;
    unsigned short slots[kSlotCount] = {};
    GroupSource sources[kSlotCount];
    // The groups and the line; all "" when there is no line (failure says
    // why).
    std::string groups[kSlotCount];
    std::string line;
    LineEvidence evidence;  // of the line; not ok when there is none
    SourceFailure failure;
    std::vector<ReportWarning> warnings;
    // The app-specific line and its groups, when one was asked for.
    std::string appLine;
    std::string appGroups[kSlotCount];

    // Identity file n's path as read: below the root given with --root.
    std::string identityPath(int n) const {
        std::string root = environment.root;
        while (!root.empty() && root.back() == '/') root.pop_back();
        return root + kIdentityFilePaths[n];
    }

    // Group k's text is that of its index: its slot is 0 (replaced by the
    // index when rendered) or holds the index itself.
    bool rendersAsIndex(int k) const { return slots[k] == 0 || slots[k] == k; }

    // The list held fewer records than the kernel has.
    bool listTruncated() const {
        return walk.listFull() && (listedRecords < 0 || static_cast<size_t>(listedRecords) > walk.records.size());
    }
};

}  // namespace machineid

#endif
