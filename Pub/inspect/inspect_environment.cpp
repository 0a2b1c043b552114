// Reading where the inspector runs: the marks of containers, the network
// namespaces, DMI and the CPU's hypervisor flag, the kernel's release text,
// and the identity file's first-boot state.
#include "inspect_environment.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace machineid {

namespace {

// A small text file, read whole up to a bound; false when it cannot be read.
bool readSmall(const std::string& path, std::string* text, size_t bound = 65536) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    text->clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, std::min(sizeof buf, bound - text->size()));
        if (n <= 0) break;
        text->append(buf, static_cast<size_t>(n));
        if (text->size() >= bound) break;
    }
    close(fd);
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Takes off trailing space only, such as the newline that ends a kernel or identity file. The cast
// matters because isspace is undefined for negative char values.
std::string trimmed(std::string s) {
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

EnvironmentFact yes(const std::string& how, const std::string& detail = std::string()) { return {Fact::Yes, how, detail}; }
EnvironmentFact no(const std::string& how) { return {Fact::No, how, std::string()}; }
EnvironmentFact unknown(const std::string& how) { return {Fact::Unknown, how, std::string()}; }

EnvironmentFact container() {
    std::string text;
    if (readSmall("/run/systemd/container", &text)) return yes("/run/systemd/container", trimmed(text));
    if (readSmall("/proc/1/environ", &text)) {
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\0', at), text.size());
            if (text.compare(at, 10, "container=") == 0) return yes("the container= variable of process 1", text.substr(at + 10, end - at - 10));
            at = end + 1;
        }
    }
    if (exists("/.dockerenv")) return yes("/.dockerenv", "docker");
    if (exists("/run/.containerenv")) return yes("/run/.containerenv", "podman");
    bool read = false;
    if (readSmall("/proc/1/cgroup", &text)) {
        read = true;
        for (const char* mark : {"/docker", "/kubepods", "/lxc", "libpod", "/containerd"})
            if (text.find(mark) != std::string::npos) return yes("the cgroup of process 1 (/proc/1/cgroup)", std::string(mark).substr(mark[0] == '/'));
    }
    if (readSmall("/proc/self/mountinfo", &text, 1 << 20)) {
        read = true;
        // The root mount: mount point "/" as the fifth field, its type after " - ".
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const std::string row = text.substr(at, end - at);
            at = end + 1;
            size_t field = 0, pos = 0;
            for (int k = 0; k < 4 && pos != std::string::npos; ++k) pos = row.find(' ', pos + (k ? 1 : 0));
            if (pos == std::string::npos || row.compare(pos + 1, 2, "/ ") != 0) continue;
            field = row.find(" - ");
            if (field != std::string::npos && row.compare(field + 3, 8, "overlay ") == 0)
                return yes("the root is an overlay file system (/proc/self/mountinfo)", "overlay root");
        }
    }
    return read ? no("no mark of a container (/run/systemd/container, process 1's container=, /.dockerenv, /run/.containerenv, "
                     "the cgroup and mount tables)")
                : unknown("neither the cgroup nor the mount table could be read");
}

// The network namespace of this process against that of process 1 of the
// given /proc: the host's where that /proc is the host's.
EnvironmentFact hostNetwork(const std::string& root, const EnvironmentFact& inContainer) {
    char mine[64] = "", theirs[64] = "";
    const ssize_t a = readlink("/proc/self/ns/net", mine, sizeof mine - 1);
    if (a <= 0) return unknown("this process's network namespace cannot be read (/proc/self/ns/net)");
    const std::string proc = root.empty() ? "/proc" : root + "/proc";
    const ssize_t b = readlink((proc + "/1/ns/net").c_str(), theirs, sizeof theirs - 1);
    if (b <= 0) return unknown(root.empty() ? "process 1's network namespace cannot be read (/proc/1/ns/net)"
                                            : "the root shows no /proc of the host, or its process 1 cannot be read (" + proc +
                                                  "/1/ns/net)");
    const bool same = std::string(mine, static_cast<size_t>(a)) == std::string(theirs, static_cast<size_t>(b));
    if (root.empty() && inContainer.value != Fact::No)
        return unknown("process 1 here may be the container's own, whose namespace tells nothing of the host's");
    const std::string how = "this process's network namespace against that of process 1 of " + proc;
    return same ? yes(how) : no(how);
}

EnvironmentFact virtualMachine() {
    std::string vendor, product, type, cpuinfo;
    const bool hasVendor = readSmall("/sys/class/dmi/id/sys_vendor", &vendor);
    const bool hasProduct = readSmall("/sys/class/dmi/id/product_name", &product);
    const bool dmi = hasVendor || hasProduct;
    vendor = trimmed(vendor);
    product = trimmed(product);
    const std::string names = lower(vendor + " " + product);
    for (const char* mark : {"qemu", "kvm", "vmware", "virtualbox", "innotek", "xen", "bochs", "parallels", "amazon ec2", "google compute engine",
                             "openstack", "virtual machine", "hyper-v", "cloud hypervisor", "firecracker"})
        if (names.find(mark) != std::string::npos) return yes("the DMI vendor and product (/sys/class/dmi/id)", trimmed(vendor + " " + product));
    if (readSmall("/sys/hypervisor/type", &type) && !trimmed(type).empty()) return yes("/sys/hypervisor/type", trimmed(type));
    if (readSmall("/proc/cpuinfo", &cpuinfo, 1 << 20)) {
        const size_t flags = cpuinfo.find("\nflags");
        const size_t end = cpuinfo.find('\n', flags + 1);
        if (flags != std::string::npos && cpuinfo.substr(flags, end - flags).find(" hypervisor") != std::string::npos)
            return yes("the CPU's hypervisor flag (/proc/cpuinfo)", dmi ? trimmed(vendor + " " + product) : std::string());
        return dmi ? no("the DMI names and the CPU's flags show no hypervisor") : no("the CPU's flags show no hypervisor");
    }
    return unknown("neither DMI nor the CPU's flags could be read");
}

EnvironmentFact wsl() {
    std::string release;
    if (!readSmall("/proc/sys/kernel/osrelease", &release)) return unknown("the kernel's release text cannot be read");
    release = trimmed(release);
    const std::string l = lower(release);
    if (l.find("microsoft") != std::string::npos || l.find("wsl") != std::string::npos)
        return yes("the kernel's release text (/proc/sys/kernel/osrelease)", release);
    return no("the kernel's release text names no WSL (/proc/sys/kernel/osrelease)");
}

EnvironmentFact firstBoot(const IdentityReport& identity) {
    if (identity.used < 0) return no("no identity file yields a byte");
    const IdentityFile& f = identity.files[identity.used];
    const std::string text = trimmed(f.head);
    if (text == "uninitialized") return yes(std::string(f.path) + " holds \"uninitialized\"");
    return no(std::string(f.path) + " holds no first-boot mark");
}

}  // namespace

Environment readEnvironment(const std::string& root, const IdentityReport& identity) {
    Environment e;
    e.root = root;
    e.container = container();
    e.hostNetwork = hostNetwork(root, e.container);
    e.virtualMachine = virtualMachine();
    e.wsl = wsl();
    e.firstBoot = firstBoot(identity);
    return e;
}

}  // namespace machineid
