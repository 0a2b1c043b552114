// A synthetic host for the warnings that rest on what the kernel knows: one
// device "eth0" of a globally administered address, up with carrier, whose
// facts a case changes.
#ifndef TESTS_SUPPORT_KERNEL_FACT_HOST_H
#define TESTS_SUPPORT_KERNEL_FACT_HOST_H

#include <net/if.h>

#include <string>

#include "report_build.h"
#include "kernel_facts.h"
#include "support/synthetic_host.h"

namespace machineid {
namespace testing_hosts {

const std::string kId = "0123456789abcdef0123456789abcdef\n";

struct Host {
    InterfaceRecord rec = synthetic::record("eth0", "192.0.2.10", {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc});
    KernelFacts facts;
    Host() {
        rec.flags = IFF_UP | IFF_RUNNING;
        facts.sysfsMounted = true;
        DeviceFacts& d = facts.devices["eth0"];
        d.isVirtual = Fact::No;
        d.addressAssignType = 0;
        d.wireless = Fact::No;
        AddressFacts& a = facts.addresses[addressKey("eth0", "192.0.2.10")];
        a.known = true;
        a.permanent = Fact::Yes;
    }
    MachineReport report() const { return buildReport(synthetic::identity(kId, std::string()), synthetic::walkOf({rec}), -1, &facts); }
};

}  // namespace testing_hosts
}  // namespace machineid

#endif
