// Reading the marks of containers and virtual machines, one function a
// kind of mark, in the order they are asked.
#include "virt_marks.h"

#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>

#include <algorithm>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "small_files.h"

namespace machineid {

namespace {

Detection found(const std::string& kind, const std::string& how, const std::string& evidence = std::string()) {
    return {Fact::Yes, kind, how, evidence};
}

// The text of a file without its last line feed; false when it is missing,
// cannot be read or is empty.
bool valueOf(const std::string& path, std::string* value) {
    const FileText f = readSmallFile(path, 4096);
    if (!f.read()) return false;
    *value = firstLine(f.text);
    return !value->empty();
}

std::string rootPath(const SystemRoots& r, const char* path) { return (r.root.empty() ? "" : r.root) + path; }

// Containers.

Detection openvz(const SystemRoots& r) {
    if (pathExists(r.proc + "/vz") && !pathExists(r.proc + "/bc")) return found("openvz", r.proc + "/vz without " + r.proc + "/bc");
    return {};
}

Detection proot(const SystemRoots& r) {
    const FileText status = readSmallFile(r.proc + "/self/status");
    const size_t at = status.text.find("\nTracerPid:");
    if (at == std::string::npos) return {};
    const long tracer = strtol(status.text.c_str() + at + 11, nullptr, 10);
    std::string comm;
    if (tracer > 0 && valueOf(r.proc + "/" + std::to_string(tracer) + "/comm", &comm) && comm == "proot")
        return found("proot", "this process's tracer is proot (" + r.proc + "/self/status)", comm);
    return {};
}

Detection containerManager(const SystemRoots& r) {
    std::string name;
    if (valueOf(r.run + "/host/container-manager", &name)) return found(containerKind(name), r.run + "/host/container-manager", name);
    return {};
}

Detection systemdContainer(const SystemRoots& r) {
    std::string name;
    if (valueOf(r.run + "/systemd/container", &name)) return found(containerKind(name), r.run + "/systemd/container", name);
    return {};
}

Detection processOneEnviron(const SystemRoots& r) {
    const FileText environ = readSmallFile(r.proc + "/1/environ", 1 << 20);
    for (size_t at = 0; at < environ.text.size();) {
        const size_t end = std::min(environ.text.find('\0', at), environ.text.size());
        if (environ.text.compare(at, 10, "container=") == 0) {
            const std::string name = environ.text.substr(at + 10, end - at - 10);
            return found(containerKind(name), "the container= variable of process 1 (" + r.proc + "/1/environ)", name);
        }
        at = end + 1;
    }
    return {};
}

Detection containerenv(const SystemRoots& r) {
    if (pathExists(r.run + "/.containerenv")) return found("podman", r.run + "/.containerenv");
    return {};
}

Detection dockerenv(const SystemRoots& r) {
    if (pathExists(rootPath(r, "/.dockerenv"))) return found("docker", rootPath(r, "/.dockerenv"));
    return {};
}

// Beyond systemd-detect-virt: the cgroup v1 paths of process 1 that
// container managers give.
Detection cgroupPaths(const SystemRoots& r) {
    const FileText cgroup = readSmallFile(r.proc + "/1/cgroup");
    const struct {
        const char* mark;
        const char* kind;
    } marks[] = {{"/docker/", "docker"}, {"/docker-", "docker"}, {"libpod", "podman"}, {"/lxc/", "lxc"}, {"/kubepods", "container-other"}};
    for (const auto& m : marks) {
        if (cgroup.text.find(m.mark) == std::string::npos) continue;
        const char* name = m.mark + strspn(m.mark, "/");  // "docker", "libpod", "kubepods"
        return found(m.kind, "the cgroup of process 1 (" + r.proc + "/1/cgroup)", std::string(name, strcspn(name, "/-")));
    }
    return {};
}

// Virtual machines.

struct Dmi {
    bool read = false;  // a DMI file could be read
    std::string kind;   // what its names say: "" none, "metal" bare metal
    std::string how, evidence;
};

Dmi dmiNames(const SystemRoots& r) {
    Dmi d;
    const std::string dir = r.sys + "/class/dmi/id/";
    std::string product;
    valueOf(dir + "product_name", &product);
    const struct {
        const char* prefix;
        const char* kind;
    } vendors[] = {{"KVM", "kvm"},           {"OpenStack", "kvm"},     {"KubeVirt", "kvm"},        {"Amazon EC2", "amazon"},
                   {"QEMU", "qemu"},         {"VMware", "vmware"},     {"VMW", "vmware"},          {"innotek GmbH", "oracle"},
                   {"VirtualBox", "oracle"}, {"Oracle Corporation", "oracle"}, {"Xen", "xen"},     {"Bochs", "bochs"},
                   {"Parallels", "parallels"}, {"BHYVE", "bhyve"},     {"Hyper-V", "microsoft"},   {"Apple Virtualization", "apple"},
                   {"Google Compute Engine", "google"}};
    for (const char* file : {"product_name", "sys_vendor", "board_vendor", "bios_vendor", "product_version"}) {
        std::string value;
        const FileText f = readSmallFile(dir + file, 4096);
        if (f.read()) d.read = true;
        value = firstLine(f.text);
        if (value.empty()) continue;
        for (const auto& v : vendors) {
            if (value.compare(0, strlen(v.prefix), v.prefix) != 0) continue;
            d.how = "the DMI " + std::string(file) + " (" + dir + file + ")";
            d.evidence = value;
            // An EC2 .metal product is the bare host.
            const bool metal = strcmp(v.kind, "amazon") == 0 && product.size() >= 6 && product.compare(product.size() - 6, 6, ".metal") == 0;
            d.kind = metal ? "metal" : v.kind;
            if (metal) d.evidence += " " + product;
            return d;
        }
    }
    // Hyper-V's guests are Microsoft's "Virtual Machine"; its other
    // products are hardware.
    std::string vendor;
    if (valueOf(dir + "sys_vendor", &vendor) && vendor == "Microsoft Corporation" && product == "Virtual Machine") {
        d.kind = "microsoft";
        d.how = "the DMI sys_vendor and product_name (" + dir + ")";
        d.evidence = vendor + " " + product;
    }
    return d;
}

// The "virtual machine" bit of the SMBIOS BIOS characteristics (extension
// byte 2, bit 4).
bool smbiosVirtualMachine(const SystemRoots& r) {
    const FileText raw = readSmallFile(r.sys + "/firmware/dmi/entries/0-0/raw", 4096);
    return raw.read() && raw.text.size() > 0x13 && raw.text[0] == 0 && static_cast<unsigned char>(raw.text[1]) > 0x13 &&
           (static_cast<unsigned char>(raw.text[0x13]) & 0x10) != 0;
}

std::string cpuinfoField(const std::string& cpuinfo, const char* name) {
    for (size_t at = 0; at < cpuinfo.size();) {
        const size_t end = std::min(cpuinfo.find('\n', at), cpuinfo.size());
        if (cpuinfo.compare(at, strlen(name), name) == 0) {
            const size_t colon = cpuinfo.find(':', at);
            if (colon != std::string::npos && colon < end) {
                size_t from = colon + 1;
                while (from < end && cpuinfo[from] == ' ') ++from;
                return cpuinfo.substr(from, end - from);
            }
        }
        at = end + 1;
    }
    return std::string();
}

std::string cpuKind(const std::string& vendor) {
    const struct {
        const char* vendor;
        const char* kind;
    } vendors[] = {{"KVMKVMKVM", "kvm"},        {"Linux KVM Hv", "kvm"},    {"XenVMMXenVMM", "xen"}, {"VMwareVMware", "vmware"},
                   {"Microsoft Hv", "microsoft"}, {"bhyve bhyve ", "bhyve"}, {"QNXQVMBSQG", "qnx"},   {"ACRNACRNACRN", "acrn"},
                   {"SRESRESRESRE", "sre"},     {"TCGTCGTCGTCG", "qemu"}};
    for (const auto& v : vendors)
        if (vendor == v.vendor) return v.kind;
    return "vm-other";
}

// A cgroup namespace whose root is not the machine's root cgroup: the
// cgroup file system at /sys/fs/cgroup shows a nested cgroup as its top.
// On cgroup v2 a nested cgroup has cgroup.events, and cgroup.type where
// the kernel has cgroup features; on v1 only the root of a hierarchy has
// release_agent.
Detection cgroupNamespace(const SystemRoots& r) {
    if (!pathExists(r.proc + "/self/ns/cgroup")) return {};
    const std::string top = r.sys + "/fs/cgroup";
    struct statfs fs {};
    if (statfs(top.c_str(), &fs) != 0) return {};
    const long magic = static_cast<long>(fs.f_type);
    constexpr long kCgroup2 = 0x63677270, kTmpfs = 0x01021994;
    if (magic == kCgroup2) {
        if (pathExists(top + "/cgroup.events") &&
            (pathExists(top + "/cgroup.type") || !pathExists(r.sys + "/kernel/cgroup/features")))
            return found("container-other", "a private cgroup namespace (" + top + " shows a nested cgroup as its top)");
        return {};
    }
    // A hierarchy of cgroup v2 beside the v1 ones is asked as v1 is.
    if (magic == kTmpfs && pathExists(top + "/systemd") && !pathExists(top + "/systemd/release_agent"))
        return found("container-other", "a private cgroup namespace (" + top + "/systemd shows a nested cgroup as its top)");
    return {};
}

}  // namespace

std::string containerKind(const std::string& name) {
    for (const char* kind : {"docker", "podman", "lxc", "lxc-libvirt", "systemd-nspawn", "rkt", "wsl", "proot", "pouch"})
        if (name == kind) return kind;
    return "container-other";
}

CpuHypervisor askCpu() {
    CpuHypervisor cpu;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
    cpu.known = true;
    cpu.present = (c & (1u << 31)) != 0;
    if (cpu.present) {
        __cpuid(0x40000000, a, b, c, d);
        char vendor[13] = {};
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &c, 4);
        memcpy(vendor + 8, &d, 4);
        cpu.vendor = vendor;  // up to its first NUL
    }
#endif
    return cpu;
}

Detection detectContainer(const SystemRoots& roots) {
    using Mark = Detection (*)(const SystemRoots&);
    const Mark marks[] = {openvz, proot, containerManager, systemdContainer, processOneEnviron, containerenv, dockerenv, cgroupPaths, cgroupNamespace};
    for (Mark mark : marks) {
        const Detection d = mark(roots);
        if (d.value == Fact::Yes) return d;
    }
    const FileText environ = readSmallFile(roots.proc + "/1/environ", 1);
    const FileText cgroup = readSmallFile(roots.proc + "/self/cgroup", 1);
    if (!environ.read() && !cgroup.read())
        return {Fact::Unknown, "", "neither process 1's environment nor this process's cgroup could be read (" + roots.proc + ")", ""};
    return {Fact::No, "",
            "no mark of a container (" + roots.run + "/host/container-manager, " + roots.run + "/systemd/container, process 1's container=, " +
                roots.run + "/.containerenv, " + rootPath(roots, "/.dockerenv") + ", the cgroup of process 1, a private cgroup namespace)",
            ""};
}

Detection detectVirtualMachine(const SystemRoots& roots, const CpuHypervisor& cpu) {
    const Dmi dmi = dmiNames(roots);
    for (const char* first : {"oracle", "xen", "amazon", "parallels", "google"})
        if (dmi.kind == first) return found(dmi.kind, dmi.how, dmi.evidence);
    const FileText cpuinfo = readSmallFile(roots.proc + "/cpuinfo", 1 << 20);
    if (cpuinfoField(cpuinfo.text, "vendor_id") == "User Mode Linux")
        return found("uml", "the CPU's vendor in " + roots.proc + "/cpuinfo", "User Mode Linux");
    const std::string cpuHow = "the CPU's hypervisor leaf (CPUID 0x40000000)";
    std::string cpuVendor = cpu.vendor;
    while (!cpuVendor.empty() && cpuVendor.back() == ' ') cpuVendor.pop_back();
    if (cpu.present && cpuKind(cpu.vendor) != "vm-other") return found(cpuKind(cpu.vendor), cpuHow, cpuVendor);
    if (!dmi.kind.empty() && dmi.kind != "metal") return found(dmi.kind, dmi.how, dmi.evidence);
    if (smbiosVirtualMachine(roots))
        return found("vm-other", "the SMBIOS \"virtual machine\" bit (" + roots.sys + "/firmware/dmi/entries/0-0/raw)");
    std::string type;
    if (valueOf(roots.sys + "/hypervisor/type", &type) && type == "xen") return found("xen", roots.sys + "/hypervisor/type", type);
    if (cpu.present) return found("vm-other", cpuHow + ", a vendor of no known kind", cpuVendor);
    if (cpu.known)
        return {Fact::No, "", std::string("the CPU reports no hypervisor") + (dmi.kind == "metal" ? "; " + dmi.evidence + " is bare metal" : ""),
                ""};
    // Where the CPU cannot be asked, its flags as the kernel shows them.
    if (!cpuinfo.read()) return {Fact::Unknown, "", roots.proc + "/cpuinfo cannot be read, and the CPU cannot be asked here", ""};
    const std::string flags = cpuinfoField(cpuinfo.text, "flags");
    if (flags.empty()) return {Fact::Unknown, "", roots.proc + "/cpuinfo shows no CPU flags, and the CPU cannot be asked here", ""};
    if ((" " + flags + " ").find(" hypervisor ") != std::string::npos)
        return found("vm-other", "the CPU's hypervisor flag (" + roots.proc + "/cpuinfo)");
    return {Fact::No, "", "the CPU's flags show no hypervisor (" + roots.proc + "/cpuinfo)", ""};
}

}  // namespace machineid
