// What the kernel knows of the devices and addresses behind the line's
// records, read for the inspector's warnings: from sysfs, whether a device
// is virtual, how its address was assigned and whether it is wireless; from
// the ETHTOOL_GPERMADDR request, its permanent address; over rtnetlink,
// whether each IPv4 address is permanent and how long it is valid. A fact
// that cannot be read is unknown, with the reason, never guessed.
#ifndef MACHINEID_KERNEL_FACTS_H
#define MACHINEID_KERNEL_FACTS_H

#include <map>
#include <string>
#include <vector>

#include "host_sources.h"

namespace machineid {

// A fact that is known to hold, known not to hold, or unknown.
enum class Fact { Unknown, No, Yes };

struct DeviceFacts {
    // Told by sysfs (the device resolves under devices/virtual), or where
    // sysfs is not mounted by the device's name.
    Fact isVirtual = Fact::Unknown;
    bool virtualByName = false;
    int addressAssignType = -1;  // addr_assign_type: 0 permanent, 1 random, 2 stolen, 3 set; -1 unknown
    Fact wireless = Fact::Unknown;
    bool permanentKnown = false;  // the driver reports a permanent address
    unsigned char permanent[kHardwareAddressBytes] = {};
    std::string unknownWhy;  // why sysfs facts are unknown, or ""
};

struct AddressFacts {
    Fact permanent = Fact::Unknown;  // IFA_F_PERMANENT
    long long validSeconds = -1;     // the valid lifetime; -1 forever or unknown
    bool known = false;
};

struct KernelFacts {
    bool sysfsMounted = false;
    std::string addressesUnknownWhy;                  // netlink refused, or ""
    std::map<std::string, DeviceFacts> devices;       // by device name
    std::map<std::string, AddressFacts> addresses;    // by "device ipv4"
};

// The facts of the walk's devices and addresses. sysRoot is where sysfs is
// mounted ("/sys"); its view must be of the network namespace walked: a
// device whose ifindex there differs from the kernel's is unknown.
KernelFacts readKernelFacts(const InterfaceWalk& walk, const std::string& sysRoot = "/sys");

// The facts a device's name alone gives, as where sysfs is not mounted and
// netlink cannot be asked; reads nothing.
KernelFacts factsByName(const InterfaceWalk& walk);

// The key of an address in KernelFacts::addresses.
std::string addressKey(const std::string& device, const std::string& ipv4);

// "permanent", "random", "stolen", "set", or "unknown".
const char* assignTypeName(int type);

}  // namespace machineid

#endif
