// Assembling the line: slots, groups and the joined text, plain or app-specific.
#include "line_assembly.h"

#include <errno.h>
#include <stdio.h>

#include <optional>

#include "machineid/machineid.h"

namespace machineid {

void fillAdapterSlots(const SlotAssignment& slots, const InterfaceWalk& walk, unsigned short* out) {
    for (size_t n = 0; n < slots.recordOfSlot.size(); ++n) {
        const int record = slots.recordOfSlot[n];
        out[n] = 0;
        if (record < 0) continue;
        unsigned char address[kHardwareAddressBytes];
        for (size_t i = 0; i < kHardwareAddressBytes; ++i) address[i] = walk.records[static_cast<size_t>(record)].hardware[i];
        out[n] = hashMacAddress(address);
    }
}

void fillSlots(const IdentityReport& identity, const InterfaceWalk& walk, const SlotAssignment& slots, unsigned short out[kSlotCount]) {
    out[kIdentitySlot] = identity.value;
    out[kVolumeSlot] = getVolumeHash();
    fillAdapterSlots(slots, walk, &out[kFirstAdapterSlot]);
}

bool renderGroups(const unsigned short slots[kSlotCount], std::string groups[kSlotCount]) {
    for (int k = 0; k < kSlotCount; ++k) {
        const unsigned value = slots[k] != 0 ? slots[k] : static_cast<unsigned>(k);
        char hex[8];
        snprintf(hex, sizeof hex, "%x", value);
        groups[k] = Sha3Encrypt(hex, static_cast<int>(kGroupDigestBytes));
        if (groups[k].size() != kGroupChars) return false;
    }
    return true;
}

namespace {

std::string joined(std::string groups[kSlotCount], const char* step, SourceFailure* failure) {
    std::string line = joinGroups(groups);
    if (line.empty()) {
        *failure = {step, ENOMEM};
        for (int k = 0; k < kSlotCount; ++k) groups[k].clear();
    }
    return line;
}

}  // namespace

std::string renderLine(const unsigned short slots[kSlotCount], std::string groups[kSlotCount], SourceFailure* failure) {
    if (!renderGroups(slots, groups)) groups[0].clear();  // joinGroups then gives ""
    return joined(groups, "rendering the line", failure);
}

AssembledLine assembleLine(const IdentityReport& identity, const InterfaceWalk& walk, AppSpecificId* app) {
    AssembledLine a;
    a.assignment = assignSlots(walk);
    fillSlots(identity, walk, a.assignment, a.slots);
    a.failure = identity.failure ? identity.failure : walk.failure;
    if (a.failure) return a;
    if (app) {
        app->groups(a.assignment, walk, a.groups);
        a.line = joined(a.groups, "rendering the app-specific line", &a.failure);
    } else {
        a.line = renderLine(a.slots, a.groups, &a.failure);
    }
    return a;
}

std::string readHostLine(const std::string& appId, SourceFailure* failure, const char* root) {
    if (appId.empty() && !root) {
        MachineId id;
        std::string line = id.GetMachineId();
        *failure = id.failure();
        return line;
    }
    std::optional<AppSpecificId> app;
    if (!appId.empty()) {
        const std::string problem = appIdProblem(appId);
        if (!problem.empty()) {
            *failure = {problem, EINVAL};
            return std::string();
        }
        app.emplace(appId);
    }
    const IdentitySink sink = [&app](const char* data, size_t len) { app->feedIdentity(data, len); };
    // A failed source gives no line: assembleLine says which.
    const HostSources sources = readHostSources(app ? &sink : nullptr, root);
    AssembledLine a = assembleLine(sources.identity, sources.walk, app ? &*app : nullptr);
    *failure = a.failure;
    return a.line;
}

}  // namespace machineid
