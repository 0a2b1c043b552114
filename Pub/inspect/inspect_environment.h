// Where the inspector runs, from what the system shows without root: a
// container, the host's network namespace or another, a virtual machine,
// WSL, and an identity file in its first-boot state. Each fact says how it
// was known, or that nothing told.
#ifndef PUB_INSPECT_ENVIRONMENT_H
#define PUB_INSPECT_ENVIRONMENT_H

#include <string>

#include "host_sources.h"
#include "inspect_kernel_facts.h"

namespace machineid {

struct EnvironmentFact {
    Fact value = Fact::Unknown;
    std::string how;     // what told it, or why nothing did
    std::string detail;  // the kind of container, the VM's vendor and product, ...
};

struct Environment {
    std::string root;           // the folder the identity files were read below; "" for /
    EnvironmentFact container;
    EnvironmentFact hostNetwork;  // the network namespace walked is the host's
    EnvironmentFact virtualMachine;
    EnvironmentFact wsl;
    EnvironmentFact firstBoot;  // the identity file that counts holds systemd's "uninitialized"
};

// The facts of this system; root is the folder given with --root ("" for
// none), whose /proc, where it shows the host's, tells the host's network
// namespace. The system's files are read below sys, "/" unless given (for
// tests of the reading alone).
Environment readEnvironment(const std::string& root, const IdentityReport& identity);

}  // namespace machineid

#endif
