#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "app_specific.h"
#include "inspect.h"
#include "inspect_warnings.h"

std::string deviceName(const std::string& recordName) { return recordName.substr(0, recordName.find(':')); }

MachineReport buildReport(const IdentityReport& identity, const InterfaceWalk& walk, int listedRecords) {
    MachineReport r;
    r.identity = identity;
    r.walk = walk;
    r.listedRecords = listedRecords;
    r.slots[0] = identity.value;
    r.slots[1] = getVolumeHash();
    fillMacSlots(walk, &r.slots[2], 8);
    r.sources[0].kind = GroupSource::IdentityFile;
    r.sources[1].kind = GroupSource::Volume;
    const std::vector<size_t> qualifying = slottedRecords(walk, walk.records.size());
    for (size_t n = 0; n < qualifying.size(); ++n) {
        if (n < 8) {
            r.sources[2 + n].kind = GroupSource::Record;
            r.sources[2 + n].record = static_cast<int>(qualifying[n]);
        } else {
            r.pastLastSlot.push_back(static_cast<int>(qualifying[n]));
        }
    }
    MachineId id;
    r.line = id.getSystemUniqueId(r.slots);
    for (int k = 0; k < 10; ++k) r.groups[k] = r.line.substr(static_cast<size_t>(5 * k), 4);
    addWarnings(r);
    return r;
}

namespace {

// The number of records the kernel would list given room for all: a
// request of its own, apart from the walk, whose requests stay as the tool
// makes them. -1 when it cannot be had.
int countListedRecords() {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);  // no buffer: the kernel gives the length it needs
    const int rc = ioctl(sock, SIOCGIFCONF, &conf);
    close(sock);
    if (rc != 0 || conf.ifc_len < 0) return -1;
    return conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
}

}  // namespace

MachineReport inspectMachine(const std::string& appId) {
    std::optional<AppSpecificId> app;
    if (!appId.empty()) app.emplace(appId);
    const IdentitySink sink = [&app](const char* data, size_t len) { app->feedIdentity(data, len); };
    const IdentityReport identity = inspectIdentity(true, app ? &sink : nullptr);
    const InterfaceWalk walk = walkInterfaces();
    MachineReport r = buildReport(identity, walk, walk.listFull() ? countListedRecords() : -1);
    if (app) {
        app->groups(r.walk, r.appGroups);
        r.appLine = joinGroups(r.appGroups);
    }
    return r;
}
