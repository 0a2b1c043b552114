// Where the inspector runs, from what the system shows without root: a
// container, the host's network namespace or another, a virtual machine,
// WSL, and an identity file in its first-boot state. Each fact says how it
// was known, or that nothing told.
#ifndef MACHINEID_ENVIRONMENT_H
#define MACHINEID_ENVIRONMENT_H

#include <string>

#include "host_sources.h"
#include "kernel_facts.h"
#include "virt_marks.h"

namespace machineid {

struct EnvironmentFact {
    Fact value = Fact::Unknown;
    std::string how;     // what told it, or why nothing did
    std::string detail;  // what the mark says: the manager's name, the DMI or CPU vendor, ...
    std::string kind;    // of a container or VM that is one: "docker", "kvm", ... (inspect_virt_marks.h)
};

struct Environment {
    std::string root;           // the folder the identity files were read below; "" for /
    EnvironmentFact container;
    EnvironmentFact hostNetwork;  // the network namespace walked is the host's
    EnvironmentFact virtualMachine;
    EnvironmentFact wsl;
    EnvironmentFact firstBoot;  // the identity file that counts holds systemd's "uninitialized"
};

// The facts of this system; hostRoot is the folder given with --root (""
// for none), whose /proc, where it shows the host's, tells the host's
// network namespace. The system's files are read below roots, and the
// CPU's answer is cpu's, so that each mark can be tested on a tree of its
// own.
Environment readEnvironment(const SystemRoots& roots, const CpuHypervisor& cpu, const std::string& hostRoot, const IdentityReport& identity);
inline Environment readEnvironment(const std::string& hostRoot, const IdentityReport& identity) {
    return readEnvironment(SystemRoots(), askCpu(), hostRoot, identity);
}

}  // namespace machineid

#endif
