// Building the inspector's report from what the host's sources gave.
#include "inspect_report.h"

#include <errno.h>

#include <optional>

#include "app_specific.h"
#include "inspect_warnings.h"
#include "machineid.h"

namespace machineid {

// Works on copies of what it is given, and still returns a report when a source failed: the
// sources and warnings are kept, with failure set and no line.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords, const KernelFacts* facts) {
    MachineReport r;
    r.identity = identity;
    r.walk = walk;
    r.listedRecords = listedRecords;
    r.facts = facts ? *facts : factsByName(walk);
    r.assignment = assignSlots(walk);
    r.slots[kIdentitySlot] = identity.value;
    r.slots[kVolumeSlot] = getVolumeHash();
    fillAdapterSlots(r.assignment, walk, &r.slots[kFirstAdapterSlot]);
    r.sources[kIdentitySlot].kind = GroupSource::IdentityFile;
    r.sources[kVolumeSlot].kind = GroupSource::Volume;
    for (int n = 0; n < kAdapterSlots; ++n) {
        // A slot without a record keeps its default source, Empty, and the value 0 from
        // fillAdapterSlots.
        if (r.assignment.recordOfSlot[n] < 0) continue;
        r.sources[kFirstAdapterSlot + n] = {GroupSource::Record, r.assignment.recordOfSlot[n]};
    }
    // When both sources failed, the identity file's failure is the one reported.
    r.failure = identity.failure ? identity.failure : walk.failure;
    if (!r.failure) {
        if (renderGroups(r.slots, r.groups)) {
            r.line = joinGroups(r.groups);
        } else {
            r.failure = {"rendering the line", ENOMEM};
        }
    }
    // Rendering can stop midway with some groups filled; clearing them keeps the rule that a
    // report without a line has no groups.
    if (r.failure) {
        for (std::string& g : r.groups) g.clear();
    }
    // Comes last so that the rules see the finished report, failed or not.
    addWarnings(r);
    return r;
}

MachineReport inspectMachine(const std::string& appId) {
    std::optional<AppSpecificId> app;
    if (!appId.empty()) app.emplace(appId);
    // Dereferences app without a test, so it may be passed on only when app is set, as the next
    // line does.
    const IdentitySink sink = [&app](const char* data, size_t len) { app->feedIdentity(data, len); };
    const IdentityReport identity = inspectIdentityFiles(app ? &sink : nullptr);
    const InterfaceWalk walk = walkInterfaces();
    const KernelFacts facts = readKernelFacts(walk);
    // The extra count is asked for only when the list filled its buffer.
    MachineReport r = buildReport(identity, walk, walk.listFull() ? countListedRecords() : -1, &facts);
    if (app && !r.failure) {
        // Ends the identity text, so it has to follow the reading that fed the sink.
        app->groups(r.assignment, r.walk, r.appGroups);
        r.appLine = joinGroups(r.appGroups);
        if (r.appLine.empty()) r.failure = {"rendering the app-specific line", ENOMEM};
    }
    return r;
}

}  // namespace machineid
