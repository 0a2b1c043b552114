// The marks of containers and virtual machines, each read from its file
// below the roots given, in the order they are asked, and the kind each
// names as a stable identifier (those of systemd-detect-virt: "docker",
// "podman", "kvm", "amazon", ...).
//
// Containers, the first mark that holds: openvz (/proc/vz without
// /proc/bc), proot (the tracer of this process), the container manager
// that /run/host/container-manager names, /run/systemd/container (a
// regular file, not empty), the container= variable of process 1,
// /run/.containerenv (podman), /.dockerenv (docker), and, beyond
// systemd-detect-virt, the cgroup v1 paths of process 1 that Docker,
// Podman, LXC and Kubernetes give (/docker/, libpod, /lxc/, /kubepods).
// A name that no kind has is "container-other".
//
// Virtual machines: the DMI names that win over the CPU's own answer
// (VirtualBox, Xen, Amazon EC2 but its .metal products, Parallels, Google
// Compute Engine), User-Mode Linux (/proc/cpuinfo), the CPU's hypervisor
// leaf (CPUID 0x40000000, on x86), the other DMI names (QEMU, KVM, VMware,
// Hyper-V, Bochs, bhyve, Apple Virtualization, KubeVirt, OpenStack), the
// SMBIOS "virtual machine" bit, /sys/hypervisor/type, and a hypervisor
// the CPU reports without naming it ("vm-other"). Where the CPU cannot be
// asked, the hypervisor flag of /proc/cpuinfo stands in for it, and a
// /proc/cpuinfo without flags tells nothing.
#ifndef MACHINEID_VIRT_MARKS_H
#define MACHINEID_VIRT_MARKS_H

#include <string>

#include "kernel_facts.h"

namespace machineid {

// Where the system's files are read: the kernel's /proc and /sys, /run and
// the root folder ("" for /).
struct SystemRoots {
    std::string proc = "/proc", sys = "/sys", run = "/run", root;
};

// What the CPU says of a hypervisor: CPUID leaf 1's hypervisor bit and the
// vendor of leaf 0x40000000; not known where the CPU cannot be asked.
struct CpuHypervisor {
    bool known = false;
    bool present = false;
    std::string vendor;  // 12 characters, NULs dropped
};
CpuHypervisor askCpu();

struct Detection {
    Fact value = Fact::Unknown;
    std::string kind;      // the identifier, or "" for none and unknown
    std::string how;       // the mark and its file, or why nothing told
    std::string evidence;  // what the file says ("podman", "Amazon EC2 m5.large", ...)
};

Detection detectContainer(const SystemRoots& roots);
Detection detectVirtualMachine(const SystemRoots& roots, const CpuHypervisor& cpu);

// The kind a container manager's name gives: systemd-detect-virt's own
// names stand ("docker", "podman", "lxc", "lxc-libvirt", "systemd-nspawn",
// "rkt", "wsl", "proot", "pouch"), any other is "container-other".
std::string containerKind(const std::string& name);

}  // namespace machineid

#endif
