// Building the inspector's report from what the host's sources gave.
#include "report_build.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <optional>

#include "report_warnings.h"
#include "line_assembly.h"

namespace machineid {

// Turns what the host's sources gave into one report. inspectMachine() reads the live system and
// hands the results to buildReport(), which assembles the line, ties each group to its source and
// adds the warnings. An app-specific line is a second assembly over the same identity and walk, so
// both lines describe one reading. Null facts fall back to what device names tell, and a null
// environment leaves its facts unknown.
MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords, const KernelFacts* facts,
                          const Environment* environment) {
    MachineReport r;
    if (environment) r.environment = *environment;
    r.identity = identity;
    r.walk = walk;
    r.listedRecords = listedRecords;
    r.facts = facts ? *facts : factsByName(walk);
    AssembledLine line = assembleLine(identity, walk);
    r.assignment = std::move(line.assignment);
    std::copy(line.slots, line.slots + kSlotCount, r.slots);
    std::move(line.groups, line.groups + kSlotCount, r.groups);
    r.line = std::move(line.line);
    r.failure = line.failure;
    if (!r.failure) r.evidence = lineEvidence(r.line);
    r.sources[kIdentitySlot].kind = GroupSource::IdentityFile;
    r.sources[kVolumeSlot].kind = GroupSource::Volume;
    for (int n = 0; n < kAdapterSlots; ++n) {
        // A negative entry means no record took this adapter slot; its source then stays Empty.
        if (r.assignment.recordOfSlot[static_cast<size_t>(n)] < 0) continue;
        r.sources[kFirstAdapterSlot + n] = {GroupSource::Record, r.assignment.recordOfSlot[static_cast<size_t>(n)]};
    }
    // Comes last because the rules read the filled report. The app-specific line is not set yet at
    // this point.
    addWarnings(r);
    return r;
}

MachineReport inspectMachine(const std::string& appId, const std::string& root) {
    std::optional<AppSpecificId> app;
    if (!appId.empty()) app.emplace(appId);
    // Dereferences app unchecked, so it is passed on only when app holds a value. The identity
    // bytes reach app while readIdentity() runs, which is why the app-specific assembly has to
    // follow it.
    const IdentitySink sink = [&app](const char* data, size_t len) { app->feedIdentity(data, len); };
    const IdentityReport identity =
        readIdentity(IdentityDetail::Provenance, app ? &sink : nullptr, kIdentityFilePaths, root.empty() ? nullptr : root.c_str());
    const InterfaceWalk walk = walkInterfaces();
    const KernelFacts facts = readKernelFacts(walk);
    const Environment environment = readEnvironment(root, identity);
    MachineReport r = buildReport(identity, walk, walk.listFull() ? countListedRecords() : -1, &facts, &environment);
    if (app && !r.failure) {
        AssembledLine appLine = assembleLine(identity, walk, &*app);
        std::move(appLine.groups, appLine.groups + kSlotCount, r.appGroups);
        r.appLine = std::move(appLine.line);
        // The failure was empty on entry to this block, so nothing is overwritten. If this
        // assembly fails, r.line still holds the ordinary line.
        r.failure = appLine.failure;
    }
    return r;
}

Failure rootProblem(const std::string& root) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0) {
        // errno is saved first, since building the message could change it.
        const int error = errno;
        return failureOf(FailureKind::System, "the root '" + root + "': " + strerror(error), error);
    }
    if (S_ISDIR(st.st_mode)) return Failure();
    return failureOf(FailureKind::System, "the root '" + root + "' is not a directory", ENOTDIR);
}

}  // namespace machineid
