// The warning rules: which sources of the report are known to change, and
// why, each with a stable code.
#include "report_warnings.h"

#include <net/if.h>
#include <string.h>

#include <algorithm>

#include "words.h"

namespace machineid {

namespace {

bool allZero(const unsigned char* a) { return std::all_of(a, a + kHardwareAddressBytes, [](unsigned char c) { return c == 0; }); }

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// 32 lowercase hexadecimal digits, optionally followed by one line feed.
bool usualIdentityForm(const IdentityFile& f) {
    const std::string& t = f.head;
    if (f.bytesRead != t.size()) return false;
    if (t.size() != 32 && !(t.size() == 33 && t[32] == '\n')) return false;
    return std::all_of(t.begin(), t.begin() + 32, isLowerHex);
}

// Both files hold the same bytes, as far as they were read.
bool filesAgree(const IdentityFile& first, const IdentityFile& second) {
    if (first.head != second.head) return false;
    // Past the part both kept, only the lengths are known, and only where
    // neither reading stopped at the bound.
    return first.truncated || second.truncated || first.bytesRead == second.bytesRead;
}

// The identity file's state, in words.
std::string identityState(const IdentityFile& f) {
    if (!f.opened) return "missing or unreadable (" + errorText(f.error) + ")";
    if (f.bytesRead == 0) return f.error ? "unreadable (" + errorText(f.error) + ")" : "empty";
    return countOf(f.bytesRead, "byte", "bytes");
}

void warn(MachineReport& r, const char* code, int group, std::string message) {
    r.warnings.push_back({code, group, std::move(message)});
}

void addIdentityWarnings(MachineReport& r) {
    const IdentityReport& id = r.identity;
    const IdentityFile& first = id.files[0];
    const IdentityFile& second = id.files[1];
    if (id.used < 0) {
        // Each file's state, so that a permission is named where it is why.
        warn(r, "identity-none", 0,
             "neither " + r.identityPath(0) + " (" + identityState(first) + ") nor " + r.identityPath(1) + " (" + identityState(second) +
                 ") yields a byte; group 0 stands for its index only");
        return;
    }
    if (id.used == 1) {
        warn(r, "identity-first-unused", 0,
             r.identityPath(0) + " is " + identityState(first) + ", so " + r.identityPath(1) +
                 " counts; the line changes if the first file gets content");
    }
    const IdentityFile& used = id.files[id.used];
    if (used.error != 0) {
        warn(r, "identity-read-error", 0,
             "reading " + r.identityPath(id.used) + " failed after " + countOf(used.bytesRead, "byte", "bytes") + " (" +
                 errorText(used.error) + "); there is no line until the file reads whole");
    }
    if (id.value == 0) {
        const std::string why = used.bytesCounted == 0
                                    ? "only line breaks or a byte of 0 first"
                                    : "its " + countOf(used.bytesCounted, "counted byte sums", "counted bytes sum") + " to 0";
        warn(r, "identity-contributes-nothing", 0,
             r.identityPath(id.used) + " counts but contributes nothing (" + why + "); group 0 stands for its index only");
    }
    if (!usualIdentityForm(used)) {
        warn(r, "identity-unusual-form", 0, r.identityPath(id.used) + " is not 32 lowercase hexadecimal digits and a line feed");
    }
    if (first.bytesRead > 0 && second.bytesRead > 0 && !filesAgree(first, second)) {
        warn(r, "identity-files-disagree", 0,
             r.identityPath(0) + " and " + r.identityPath(1) + " differ; only the first counts");
    }
}

// The groups of one device: the records of all its addresses and labels.
struct DeviceGroups {
    std::string device;
    const InterfaceRecord* record;  // its first record that has a group
    std::vector<int> groups;
};

std::vector<DeviceGroups> devicesWithGroups(const MachineReport& r) {
    std::vector<DeviceGroups> devices;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
        if (r.sources[k].kind != GroupSource::Record) continue;
        const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(r.sources[k].record)];
        const std::string device = deviceName(rec.name);
        auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceGroups& d) { return d.device == device; });
        if (it == devices.end()) {
            devices.push_back({device, &rec, {k}});
        } else {
            it->groups.push_back(k);
        }
    }
    return devices;
}

// The list itself: refused, truncated, records whose requests failed.
void addListWarnings(MachineReport& r) {
    const InterfaceWalk& w = r.walk;
    if (w.socketError) {
        warn(r, "interfaces-unavailable", -1, "no socket for the interface list: " + errorText(w.socketError));
    } else if (w.listError) {
        warn(r, "interfaces-unavailable", -1, "the kernel refused the interface list: " + errorText(w.listError));
    }
    if (r.listTruncated()) {
        const std::string how =
            r.listedRecords >= 0 ? "the kernel lists " + countOf(static_cast<unsigned>(r.listedRecords), "record", "records") +
                                       " but only the first " + std::to_string(w.records.size()) + " fit"
                                 : "the list fills";
        warn(r, "interface-list-truncated", -1,
             how + " the " + std::to_string(kInterfaceListBytes) +
                 "-byte buffer the line is made from; the records past it take no group and are not shown");
    }
    for (const InterfaceRecord& rec : w.records) {
        if (!rec.requestsSucceeded()) {
            warn(r, "request-failed", -1,
                 rec.name + " " + rec.ipv4 + " takes no group: " + rec.failedRequest + " failed (" + errorText(rec.error) +
                     "); the line changes when the request succeeds again");
        }
    }
    if (!r.assignment.pastLastSlot.empty()) {
        warn(r, "more-than-eight-records", -1,
             std::to_string(kAdapterSlots + r.assignment.pastLastSlot.size()) +
                 " records qualify but only eight have a group; a record added ahead of others pushes the last one out");
    }
}

// One warning per device, where the cause is the device. The loopback never
// changes: its zero address and its being virtual raise nothing.
void addDeviceWarnings(MachineReport& r) {
    for (const DeviceGroups& d : devicesWithGroups(r)) {
        const int group = d.groups.front();
        const std::string groups = groupList(d.groups);
        const bool several = d.groups.size() > 1;
        const bool loopback = d.record->flags & IFF_LOOPBACK;
        const auto known = r.facts.devices.find(d.device);
        const DeviceFacts facts = known != r.facts.devices.end() ? known->second : DeviceFacts();
        if (allZero(d.record->hardware)) {
            if (!loopback)
                warn(r, "zero-hardware-address", group,
                     d.device + " has an all-zero hardware address; " + groups +
                         (several ? " depend only on their slots" : " depends only on its slot"));
        } else if (d.record->hardware[0] & 0x02) {
            warn(r, "locally-administered-address", group,
                 d.device + " (" + groups + ") has a locally administered hardware address " + hardwareText(d.record->hardware) +
                     ", often random or virtual");
        }
        if (facts.isVirtual == Fact::Yes && !loopback) {
            warn(r, "virtual-interface", group,
                 d.device + " (" + groups + ") is a virtual device (" +
                     (facts.virtualByName ? "told by its name: sysfs is not mounted" : "sysfs places it under devices/virtual") +
                     "), which may come and go");
        }
        if (facts.addressAssignType == 1) {
            warn(r, "random-hardware-address", group,
                 d.device + " (" + groups + ") has a random hardware address, " + hardwareText(d.record->hardware) +
                     ", which changes when the device is made again");
        } else if (facts.addressAssignType == 3) {
            warn(r, "set-hardware-address", group,
                 d.device + " (" + groups + ") has a hardware address set from user space, " + hardwareText(d.record->hardware) +
                     ", which changes when whoever set it sets another");
        }
        if (facts.permanentKnown && memcmp(facts.permanent, d.record->hardware, kHardwareAddressBytes) != 0) {
            warn(r, "changed-hardware-address", group,
                 d.device + " (" + groups + ") uses " + hardwareText(d.record->hardware) + " in place of its permanent address " +
                     hardwareText(facts.permanent));
        }
        if (facts.wireless == Fact::Yes) {
            warn(r, "wireless-interface", group,
                 d.device + " (" + groups + ") is wireless: its address is often random for each network, and goes when the network does");
        }
        if ((d.record->flags & IFF_UP) && !(d.record->flags & IFF_RUNNING)) {
            warn(r, "no-carrier", group, d.device + " (" + groups + ") is up but has no carrier; its records go when it goes down");
        }
        if (several) {
            warn(r, "interface-several-slots", group,
                 d.device + " holds " + groups + ", one per IPv4 address; adding or removing an address moves the groups after it");
        }
    }
}

// Addresses that can lapse, each record on its own.
void addAddressWarnings(MachineReport& r) {
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
        if (r.sources[k].kind != GroupSource::Record) continue;
        const InterfaceRecord& rec = r.walk.records[static_cast<size_t>(r.sources[k].record)];
        const auto found = r.facts.addresses.find(addressKey(rec.name, rec.ipv4));
        if (found == r.facts.addresses.end() || !found->second.known) continue;
        const AddressFacts& a = found->second;
        if (a.permanent == Fact::No || a.validSeconds >= 0) {
            const std::string lifetime =
                a.validSeconds >= 0 ? "valid for " + std::to_string(a.validSeconds) + " s more" : "not permanent";
            warn(r, "dynamic-address", k,
                 rec.ipv4 + " on " + rec.name + " (group " + std::to_string(k) + ") is " + lifetime +
                     "; if the lease lapses, the record goes and every group after it moves");
        }
    }
}

// What the kind of system says will change the line.
void addEnvironmentWarnings(MachineReport& r) {
    const Environment& e = r.environment;
    const std::string kind = e.container.kind.empty() ? "" : " (" + e.container.kind + ")";
    if (e.container.value == Fact::Yes && e.root.empty()) {
        warn(r, "container-identity", kIdentitySlot,
             "this runs in a container" + kind + ": group 0 comes from the image's identity file, the same in every container of the "
             "image (or none at all), not from the host; mount the host's root and give it with --root for the host's line");
    }
    if (e.container.value == Fact::Yes && e.hostNetwork.value != Fact::Yes && e.root.empty()) {
        warn(r, "container-network", -1,
             "this runs in a container" + kind + " whose network is not known to be the host's: its adapters, veths made anew with "
             "each container, change the adapter groups; run it with the host's network for the host's adapters");
    }
    if (!e.root.empty() && e.hostNetwork.value != Fact::Yes) {
        warn(r, "root-network-not-host", -1,
             e.hostNetwork.value == Fact::No
                 ? "the identity files are read below " + e.root + ", but the interfaces walked are not the host's: run with the host's "
                   "network for the host's line"
                 : "the identity files are read below " + e.root + ", but whether the interfaces walked are the host's cannot be told (" +
                       e.hostNetwork.how + "); run with the host's network for the host's line");
    }
    if (e.virtualMachine.value == Fact::Yes) {
        warn(r, "virtual-machine", kIdentitySlot,
             "this is a virtual machine" + (e.virtualMachine.kind.empty() ? std::string() : " (" + e.virtualMachine.kind + ")") +
                 ": group 0 travels with its image to every clone (give a cloned image an identity of its own, with "
                 "systemd-machine-id-setup), and the hypervisor sets the adapters' addresses");
    }
    if (e.wsl.value == Fact::Yes) {
        warn(r, "wsl-adapters", -1, "this is WSL (" + e.wsl.detail + "): the adapters' addresses change at every start, and the adapter groups with them");
    }
    if (e.firstBoot.value == Fact::Yes) {
        warn(r, "identity-first-boot", kIdentitySlot,
             e.firstBoot.how + ", systemd's mark of a first boot: group 0 changes once the boot completes; read the line after it");
    }
}

}  // namespace

void addWarnings(MachineReport& r) {
    addIdentityWarnings(r);
    addEnvironmentWarnings(r);
    addListWarnings(r);
    addDeviceWarnings(r);
    addAddressWarnings(r);
    for (int k = 1; k < kSlotCount; ++k) {
        if (r.slots[k] == k) {
            warn(r, "slot-equals-index", k,
                 "the value of group " + std::to_string(k) + " equals its index and renders like an empty slot");
        }
    }
    // By group, those about no single group last.
    std::stable_sort(r.warnings.begin(), r.warnings.end(), [](const ReportWarning& a, const ReportWarning& b) {
        return static_cast<unsigned>(a.group) < static_cast<unsigned>(b.group);
    });
}

namespace {

const char* const kCodes[] = {
    "changed-hardware-address",
    "container-identity",
    "container-network",
    "dynamic-address",
    "identifies-nothing",
    "identity-contributes-nothing",
    "identity-files-disagree",
    "identity-first-boot",
    "identity-first-unused",
    "identity-none",
    "identity-read-error",
    "identity-unusual-form",
    "interface-list-truncated",
    "interface-several-slots",
    "interfaces-unavailable",
    "locally-administered-address",
    "more-than-eight-records",
    "no-carrier",
    "no-line",
    "random-hardware-address",
    "request-failed",
    "root-network-not-host",
    "set-hardware-address",
    "slot-equals-index",
    "virtual-interface",
    "virtual-machine",
    "wireless-interface",
    "wsl-adapters",
    "zero-hardware-address",
};

}  // namespace

bool isWarningCode(const std::string& code) {
    for (const char* c : kCodes)
        if (code == c) return true;
    return false;
}

std::string warningCodeList() {
    std::string out;
    for (const char* c : kCodes) out += (out.empty() ? "" : ", ") + std::string(c);
    return out;
}

}  // namespace machineid
