// Reading the kernel's facts of the walked devices: sysfs files, the
// ETHTOOL_GPERMADDR request and an RTM_GETADDR dump over rtnetlink, with
// every attribute's length checked.
#include "kernel_facts.h"
#include "descriptor_io.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "words.h"
#include "small_files.h"

namespace machineid {

namespace {

// Name prefixes of virtual devices: bridges, veth pairs, tunnels, container
// and VM networks; asked only where sysfs is not mounted.
const char* const kVirtualPrefixes[] = {"br", "virbr", "docker", "veth", "tun", "tap", "vnet", "lxcbr", "lxdbr",
                                        "cni", "flannel", "cali", "cilium", "weave", "vxlan", "podman", "vmnet",
                                        "vboxnet", "wg", "tailscale", "zt", "kube"};

bool looksVirtual(const std::string& device) {
    return std::any_of(std::begin(kVirtualPrefixes), std::end(kVirtualPrefixes),
                       [&device](const char* prefix) { return device.compare(0, strlen(prefix), prefix) == 0; });
}

// The first line of a small sysfs file; false when it cannot be read.
bool readLine(const std::string& path, std::string* out) {
    const FileText f = readSmallFile(path, 4096);
    if (!f.read() || f.text.empty()) return false;
    *out = firstLine(f.text);
    return true;
}

// The index the kernel gives the name in the walked namespace; -1 unknown.
int kernelIndex(int sock, const std::string& device) {
    struct ifreq req;
    memset(&req, 0, sizeof req);
    if (device.size() >= sizeof req.ifr_name) return -1;
    memcpy(req.ifr_name, device.data(), device.size());
    if (ioctl(sock, SIOCGIFINDEX, &req) != 0) return -1;
    return req.ifr_ifindex;
}

// The permanent address the driver reports; false when it reports none.
bool permanentAddress(int sock, const std::string& device, unsigned char out[kHardwareAddressBytes]) {
    // struct ethtool_perm_addr and room for the address after it.
    alignas(struct ethtool_perm_addr) unsigned char buffer[sizeof(struct ethtool_perm_addr) + 32] = {};
    struct ethtool_perm_addr head;
    memset(&head, 0, sizeof head);
    head.cmd = ETHTOOL_GPERMADDR;
    head.size = 32;
    memcpy(buffer, &head, sizeof head);
    struct ifreq req;
    memset(&req, 0, sizeof req);
    if (device.size() >= sizeof req.ifr_name) return false;
    memcpy(req.ifr_name, device.data(), device.size());
    req.ifr_data = reinterpret_cast<char*>(buffer);
    if (ioctl(sock, SIOCETHTOOL, &req) != 0) return false;
    memcpy(&head, buffer, sizeof head);
    if (head.size != kHardwareAddressBytes) return false;
    memcpy(out, buffer + sizeof head, kHardwareAddressBytes);
    return std::any_of(out, out + kHardwareAddressBytes, [](unsigned char c) { return c != 0; });
}

DeviceFacts deviceFacts(int sock, const std::string& device, const std::string& sysRoot, bool sysfsMounted) {
    DeviceFacts f;
    if (sock >= 0) f.permanentKnown = permanentAddress(sock, device, f.permanent);
    if (!sysfsMounted) {
        f.isVirtual = looksVirtual(device) ? Fact::Yes : Fact::No;
        f.virtualByName = true;
        f.unknownWhy = "sysfs is not mounted";
        return f;
    }
    const std::string dir = sysRoot + "/class/net/" + device;
    std::string index;
    if (!readLine(dir + "/ifindex", &index)) {
        f.unknownWhy = "not in sysfs (gone, or sysfs of another network namespace)";
        return f;
    }
    const int kernel = sock >= 0 ? kernelIndex(sock, device) : -1;
    if (kernel < 0 || std::to_string(kernel) != index) {
        f.unknownWhy = "sysfs shows another device of that name (sysfs of another network namespace)";
        return f;
    }
    char resolved[PATH_MAX];
    char root[PATH_MAX];
    if (realpath(dir.c_str(), resolved) && realpath(sysRoot.c_str(), root)) {
        const std::string virtualDir = std::string(root) + "/devices/virtual/";
        f.isVirtual = std::string(resolved).compare(0, virtualDir.size(), virtualDir) == 0 ? Fact::Yes : Fact::No;
    }
    std::string type;
    if (readLine(dir + "/addr_assign_type", &type) && type.size() == 1 && type[0] >= '0' && type[0] <= '3') f.addressAssignType = type[0] - '0';
    f.wireless = pathExists(dir + "/wireless") || pathExists(dir + "/phy80211") ? Fact::Yes : Fact::No;
    return f;
}

// A whole message lies within the left bytes of the answer.
bool messageFits(const struct nlmsghdr* h, size_t left) {
    return left >= sizeof(struct nlmsghdr) && h->nlmsg_len >= sizeof(struct nlmsghdr) && h->nlmsg_len <= left;
}

// The IPv4 addresses of every device, by an RTM_GETADDR dump; false with
// why when netlink refuses.
// Asks the kernel for every IPv4 address; false when it refused.
bool askForAddresses(int sock) {
    struct {
        struct nlmsghdr head;
        struct ifaddrmsg body;
    } request;
    memset(&request, 0, sizeof request);
    request.head.nlmsg_len = NLMSG_LENGTH(sizeof request.body);
    request.head.nlmsg_type = RTM_GETADDR;
    request.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.head.nlmsg_seq = 1;
    request.body.ifa_family = AF_INET;
    return send(sock, &request, request.head.nlmsg_len, 0) >= 0;
}

// The facts of one RTM_NEWADDR message of an IPv4 address, by its label and
// local address.
void takeAddress(const struct nlmsghdr* h, std::map<std::string, AddressFacts>& out) {
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifaddrmsg))) return;
    const struct ifaddrmsg* ifa = static_cast<const struct ifaddrmsg*>(NLMSG_DATA(h));
    if (ifa->ifa_family != AF_INET) return;
    unsigned flags = ifa->ifa_flags;
    std::string label, local;
    long long valid = -1;
    int attrLeft = static_cast<int>(IFA_PAYLOAD(h));
    for (const struct rtattr* a = IFA_RTA(ifa); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
        const size_t len = RTA_PAYLOAD(a);
        const void* data = RTA_DATA(a);
        char dotted[INET_ADDRSTRLEN];
        if (a->rta_type == IFA_LABEL && len > 0) {
            label.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), len));
        } else if ((a->rta_type == IFA_LOCAL || (a->rta_type == IFA_ADDRESS && local.empty())) && len == 4) {
            if (inet_ntop(AF_INET, data, dotted, sizeof dotted)) local = dotted;
        } else if (a->rta_type == IFA_FLAGS && len == 4) {
            memcpy(&flags, data, 4);
        } else if (a->rta_type == IFA_CACHEINFO && len == sizeof(struct ifa_cacheinfo)) {
            struct ifa_cacheinfo info;
            memcpy(&info, data, sizeof info);
            if (info.ifa_valid != 0xFFFFFFFFu) valid = info.ifa_valid;
        }
    }
    if (label.empty() || local.empty()) return;
    AddressFacts& f = out[addressKey(label, local)];
    f.known = true;
    f.permanent = flags & IFA_F_PERMANENT ? Fact::Yes : Fact::No;
    f.validSeconds = valid;
}

// The messages of one answer; stores why and returns false on an error
// message, sets *done at the dump's end.
bool takeAnswer(char* buffer, size_t left, std::map<std::string, AddressFacts>& out, bool* done, std::string* why) {
    for (struct nlmsghdr* h = reinterpret_cast<struct nlmsghdr*>(buffer); messageFits(h, left);
         left -= std::min<size_t>(left, NLMSG_ALIGN(h->nlmsg_len)), h = reinterpret_cast<struct nlmsghdr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(h->nlmsg_len))) {
        if (h->nlmsg_type == NLMSG_DONE) {
            *done = true;
            return true;
        }
        if (h->nlmsg_type == NLMSG_ERROR) {
            *why = "netlink refused the dump";
            return false;
        }
        if (h->nlmsg_type == RTM_NEWADDR) takeAddress(h, out);
    }
    return true;
}

// Every IPv4 address the kernel has, by rtnetlink; false with why when it
// cannot be had.
bool readAddresses(std::map<std::string, AddressFacts>& out, std::string* why) {
    const int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock < 0) {
        *why = "netlink refused: " + errorText(errno);
        return false;
    }
    bool ok = askForAddresses(sock);
    if (!ok) *why = "netlink refused: " + errorText(errno);
    alignas(struct nlmsghdr) char buffer[32768];
    for (bool done = false; ok && !done;) {
        const ssize_t n = retried([&] { return recv(sock, buffer, sizeof buffer, 0); });
        if (n <= 0) {
            *why = "netlink answered nothing: " + errorText(n < 0 ? errno : EIO);
            ok = false;
        } else {
            ok = takeAnswer(buffer, static_cast<size_t>(n), out, &done, why);
        }
    }
    close(sock);
    return ok;
}

}  // namespace

std::string addressKey(const std::string& device, const std::string& ipv4) { return device + " " + ipv4; }

const char* assignTypeName(int type) {
    switch (type) {
        case 0: return "permanent";
        case 1: return "random";
        case 2: return "stolen";
        case 3: return "set";
        default: return "unknown";
    }
}

KernelFacts factsByName(const InterfaceWalk& walk) {
    KernelFacts facts;
    facts.addressesUnknownWhy = "not asked";
    for (const InterfaceRecord& rec : walk.records) facts.devices[deviceName(rec.name)] = deviceFacts(-1, deviceName(rec.name), "", false);
    return facts;
}

KernelFacts readKernelFacts(const InterfaceWalk& walk, const std::string& sysRoot) {
    KernelFacts facts;
    struct stat st;
    facts.sysfsMounted = stat((sysRoot + "/class/net").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (const InterfaceRecord& rec : walk.records) {
        const std::string device = deviceName(rec.name);
        if (!facts.devices.count(device)) facts.devices[device] = deviceFacts(sock, device, sysRoot, facts.sysfsMounted);
    }
    if (sock >= 0) close(sock);
    if (!readAddresses(facts.addresses, &facts.addressesUnknownWhy)) facts.addresses.clear();
    return facts;
}

}  // namespace machineid
