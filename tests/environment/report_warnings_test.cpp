// The warnings that rest on what the kernel knows, on synthetic facts: each
// code at its condition and not just below it, with its figures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/kernel_fact_host.h"
#include "support/report_warnings.h"

using namespace machineid;
using machineid::testing_hosts::Host;

namespace {

// Each case applies one change to a synthetic host that starts with no warnings for group 2, the
// group of its first adapter record, and compares the whole list of codes that group gets, so a
// missing code and a surplus one both fail. The second test makes several conditions true together
// and checks the wording of the messages. Both go through h.report(), which works on the facts and
// the record as they stand at the call.
TEST(KernelFactWarnings, EachAtItsConditionAndNotBelow) {
    struct Case {
        const char* name;
        std::function<void(Host&)> change;
        std::vector<std::string> codes;  // of group 2
    };
    // Conditions stand next to neighbours that must stay silent: assignment types 1 and 3 warn
    // while 2 and -1 do not, and Fact::Unknown gives no code where Fact::Yes does.
    const Case cases[] = {
        {"steady sources", [](Host&) {}, {}},
        {"virtual by sysfs", [](Host& h) { h.facts.devices["eth0"].isVirtual = Fact::Yes; }, {"virtual-interface"}},
        {"virtual unknown", [](Host& h) { h.facts.devices["eth0"].isVirtual = Fact::Unknown; }, {}},
        {"a random address", [](Host& h) { h.facts.devices["eth0"].addressAssignType = 1; }, {"random-hardware-address"}},
        {"a stolen address", [](Host& h) { h.facts.devices["eth0"].addressAssignType = 2; }, {}},
        {"an address set from user space", [](Host& h) { h.facts.devices["eth0"].addressAssignType = 3; }, {"set-hardware-address"}},
        {"an unknown assignment", [](Host& h) { h.facts.devices["eth0"].addressAssignType = -1; }, {}},
        {"a permanent address that differs",
         [](Host& h) {
             DeviceFacts& d = h.facts.devices["eth0"];
             d.permanentKnown = true;
             // Only the last byte differs from the record's 00:1b:21:aa:bb:cc, so a comparison
             // that stopped short of six bytes would miss it.
             const unsigned char perm[6] = {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcd};
             memcpy(d.permanent, perm, 6);
         },
         {"changed-hardware-address"}},
        {"a permanent address that is the same",
         [](Host& h) {
             DeviceFacts& d = h.facts.devices["eth0"];
             d.permanentKnown = true;
             // Copied from the record, so the two addresses are equal whatever the host starts
             // with: knowing the permanent address is no reason to warn.
             memcpy(d.permanent, h.rec.hardware, 6);
         },
         {}},
        {"wireless", [](Host& h) { h.facts.devices["eth0"].wireless = Fact::Yes; }, {"wireless-interface"}},
        {"wireless unknown", [](Host& h) { h.facts.devices["eth0"].wireless = Fact::Unknown; }, {}},
        {"up without carrier", [](Host& h) { h.rec.flags = IFF_UP; }, {"no-carrier"}},
        {"down", [](Host& h) { h.rec.flags = 0; }, {}},
        {"an address that is not permanent",
         [](Host& h) { h.facts.addresses[addressKey("eth0", "192.0.2.10")].permanent = Fact::No; }, {"dynamic-address"}},
        {"an address valid for a while", [](Host& h) { h.facts.addresses[addressKey("eth0", "192.0.2.10")].validSeconds = 600; },
         {"dynamic-address"}},
        {"an address netlink did not list", [](Host& h) { h.facts.addresses.clear(); }, {}},
        {"an all-zero address", [](Host& h) { memset(h.rec.hardware, 0, 6); }, {"zero-hardware-address"}},
        {"the loopback's all-zero address, virtual",
         [](Host& h) {
             memset(h.rec.hardware, 0, 6);
             // The device is still named eth0, so it is this flag that must silence both
             // zero-hardware-address and virtual-interface, which the same changes give without
             // it.
             h.rec.flags |= IFF_LOOPBACK;
             h.facts.devices["eth0"].isVirtual = Fact::Yes;
         },
         {}},
    };
    for (const Case& c : cases) {
        // A host for each case, so that no change carries over into the next one.
        Host h;
        c.change(h);
        EXPECT_EQ(codes(h.report(), 2), c.codes) << c.name;
    }
}

TEST(KernelFactWarnings, MessagesSayTheFigures) {
    Host h;
    // A reference into h.facts: the change made through it further down reaches the second report.
    DeviceFacts& d = h.facts.devices["eth0"];
    d.permanentKnown = true;
    const unsigned char perm[6] = {0x00, 0x1b, 0x21, 0x01, 0x02, 0x03};
    memcpy(d.permanent, perm, 6);
    d.isVirtual = Fact::Yes;
    h.facts.addresses[addressKey("eth0", "192.0.2.10")].validSeconds = 600;
    const MachineReport r = h.report();
    EXPECT_EQ(message(r, "changed-hardware-address"),
              "eth0 (group 2) uses 00:1b:21:aa:bb:cc in place of its permanent address 00:1b:21:01:02:03");
    EXPECT_EQ(message(r, "dynamic-address"),
              "192.0.2.10 on eth0 (group 2) is valid for 600 s more; if the lease lapses, the record goes and every group after it moves");
    EXPECT_EQ(message(r, "virtual-interface"),
              "eth0 (group 2) is a virtual device (sysfs places it under devices/virtual), which may come and go");
    // isVirtual stays Yes, so the code is the same and only the reason in brackets changes. r was
    // made before this, hence the new report.
    d.virtualByName = true;
    EXPECT_EQ(message(h.report(), "virtual-interface"),
              "eth0 (group 2) is a virtual device (told by its name: sysfs is not mounted), which may come and go");
}

}  // namespace
