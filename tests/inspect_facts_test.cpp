// The warnings that rest on what the kernel knows, on synthetic facts: each
// code at its condition and not just below it, with its figures; the
// reading of a sysfs tree; and the statuses of --check.
#include <errno.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "inspect_check.h"
#include "inspect_kernel_facts.h"
#include "inspect_build.h"
#include "support/report_warnings.h"
#include "support/synthetic_host.h"

using namespace machineid;
using synthetic::identity;
using synthetic::record;
using synthetic::walkOf;

namespace {

// The text as it stands in the file, with the newline after its 32 hex digits.
const std::string kId = "0123456789abcdef0123456789abcdef\n";

// One device "eth0" of a globally administered address, up with carrier,
// whose facts a case changes.
struct Host {
    // The sole record of the walk, so its warnings belong to group 2, the first adapter group. The
    // case that differs in the last byte relies on this address ending in cc.
    InterfaceRecord rec = record("eth0", "192.0.2.10", {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc});
    KernelFacts facts;
    Host() {
        // Both flags are needed for a quiet start: up without running gives no-carrier, while
        // neither of them gives no warning at all.
        rec.flags = IFF_UP | IFF_RUNNING;
        facts.sysfsMounted = true;
        DeviceFacts& d = facts.devices["eth0"];
        // From here each fact gets the value that raises no warning, so whatever a case reports
        // comes from its own change.
        d.isVirtual = Fact::No;
        d.addressAssignType = 0;
        d.wireless = Fact::No;
        // The key joins the device's name and the address. Cases that change this entry must spell
        // both exactly so, as operator[] would otherwise add a second entry and leave this one
        // untouched.
        AddressFacts& a = facts.addresses[addressKey("eth0", "192.0.2.10")];
        a.known = true;
        a.permanent = Fact::Yes;
    }
    // Built anew from the current record and facts on each call, so a change made after one call
    // shows in the next but not in a report already held.
    MachineReport report() const { return buildReport(identity(kId, std::string()), walkOf({rec}), -1, &facts); }
};

TEST(KernelFactWarnings, EachAtItsConditionAndNotBelow) {
    struct Case {
        const char* name;
        // Applied to a fresh Host before its report is built, so cases can't affect one another
        // and may stand in any order.
        std::function<void(Host&)> change;
        // Compared as a whole list: a case fails on an extra warning just as on a missing one, and
        // an empty list means silence.
        std::vector<std::string> codes;  // of group 2
    };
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
             // Only the last byte differs, cd against the cc in use: one byte is enough for the
             // warning.
             const unsigned char perm[6] = {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcd};
             memcpy(d.permanent, perm, 6);
         },
         {"changed-hardware-address"}},
        {"a permanent address that is the same",
         [](Host& h) {
             DeviceFacts& d = h.facts.devices["eth0"];
             d.permanentKnown = true;
             // Known and equal to the address in use. Together with the case above it shows that
             // the difference raises the warning, not the mere knowledge of a permanent address.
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
             // Added to the flags, so the device stays up and running. An all-zero address and a
             // virtual device each raise a warning in the cases above; the loopback flag must
             // silence both.
             h.rec.flags |= IFF_LOOPBACK;
             h.facts.devices["eth0"].isVirtual = Fact::Yes;
         },
         {}},
    };
    for (const Case& c : cases) {
        Host h;
        c.change(h);
        EXPECT_EQ(codes(h.report(), 2), c.codes) << c.name;
    }
}

TEST(KernelFactWarnings, MessagesSayTheFigures) {
    Host h;
    DeviceFacts& d = h.facts.devices["eth0"];
    d.permanentKnown = true;
    // The last three bytes differ from the record's, so the message has to print both addresses in
    // full and in the right order.
    const unsigned char perm[6] = {0x00, 0x1b, 0x21, 0x01, 0x02, 0x03};
    memcpy(d.permanent, perm, 6);
    d.isVirtual = Fact::Yes;
    // The address is still marked permanent here. A limited lifetime alone makes it dynamic, and
    // the 600 is repeated in the message.
    h.facts.addresses[addressKey("eth0", "192.0.2.10")].validSeconds = 600;
    const MachineReport r = h.report();
    EXPECT_EQ(message(r, "changed-hardware-address"),
              "eth0 (group 2) uses 00:1b:21:aa:bb:cc in place of its permanent address 00:1b:21:01:02:03");
    EXPECT_EQ(message(r, "dynamic-address"),
              "192.0.2.10 on eth0 (group 2) is valid for 600 s more; if the lease lapses, the record goes and every group after it moves");
    EXPECT_EQ(message(r, "virtual-interface"),
              "eth0 (group 2) is a virtual device (sysfs places it under devices/virtual), which may come and go");
    // d refers into the host's facts, so the next report sees this change while r keeps the old
    // text. The wording follows this field alone: sysfsMounted is still true here.
    d.virtualByName = true;
    EXPECT_EQ(message(h.report(), "virtual-interface"),
              "eth0 (group 2) is a virtual device (told by its name: sysfs is not mounted), which may come and go");
}

// A sysfs tree of its own, for the loopback, which has index 1 in every
// network namespace.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp fills in the name. The root is set only after the call
        // is known to have worked.
        char tmpl[] = "/tmp/machineid-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    // wireless: the folder that marks a wireless device ("wireless", or
    // "phy80211" as cfg80211 drivers show it), or "" for none.
    void device(const std::string& where, const std::string& index, const std::string& assign, const std::string& wireless) {
        // Makes the device's folder and class/net in one go; -p lets either exist already.
        ASSERT_EQ(system(("mkdir -p '" + root + "/" + where + "' '" + root + "/class/net'").c_str()), 0);
        std::ofstream(root + "/" + where + "/ifindex") << index << "\n";
        std::ofstream(root + "/" + where + "/addr_assign_type") << assign << "\n";
        if (!wireless.empty()) {
            ASSERT_EQ(mkdir((root + "/" + where + "/" + wireless).c_str(), 0755), 0);
        }
        // The link is relative to class/net, so two steps up reach the root and the target is the
        // device's folder. As in a real sysfs, where the link leads, below devices/virtual or not,
        // tells a virtual device from a physical one.
        ASSERT_EQ(symlink(("../../" + where).c_str(), (root + "/class/net/lo").c_str()), 0);
    }
    DeviceFacts factsOfLo() {
        // The record is named lo so that the index in the tree can be held against one known
        // beforehand: 1 agrees, another number doesn't.
        const KernelFacts f = readKernelFacts(walkOf({record("lo", "127.0.0.1", {})}), root);
        return f.devices.at("lo");
    }
    std::string root;
};

TEST_F(FakeSysfs, FactsOfAPhysicalWirelessDevice) {
    for (const char* marker : {"wireless", "phy80211"}) {
        device("devices/pci0000:00/net/lo", "1", "3", marker);
        const DeviceFacts d = factsOfLo();
        EXPECT_EQ(d.unknownWhy, "") << marker;
        EXPECT_EQ(d.isVirtual, Fact::No) << marker;
        EXPECT_EQ(d.addressAssignType, 3) << marker;
        EXPECT_EQ(d.wireless, Fact::Yes) << marker;
        // The second marker needs an empty tree: the link class/net/lo would still be there and
        // symlink would fail. SetUp comes last so that the fixture's own TearDown again has a
        // folder to remove.
        TearDown();
        SetUp();
    }
}

TEST_F(FakeSysfs, AVirtualDevice) {
    device("devices/virtual/net/lo", "1", "0", "");
    const DeviceFacts d = factsOfLo();
    EXPECT_EQ(d.isVirtual, Fact::Yes);
    // The answer came from the folder's place in sysfs, not from a guess by name.
    EXPECT_FALSE(d.virtualByName);
    EXPECT_EQ(d.wireless, Fact::No);
}

TEST_F(FakeSysfs, AnotherNamespacesDeviceIsUnknown) {
    // Index 7 isn't the loopback's 1, so this folder describes some other device of the same name.
    // Its virtual path and wireless folder are laid out to tempt the reader, and none of it may be
    // used.
    device("devices/virtual/net/lo", "7", "0", "wireless");
    const DeviceFacts d = factsOfLo();
    EXPECT_EQ(d.isVirtual, Fact::Unknown);
    EXPECT_EQ(d.wireless, Fact::Unknown);
    EXPECT_EQ(d.addressAssignType, -1);
    EXPECT_NE(d.unknownWhy.find("another network namespace"), std::string::npos) << d.unknownWhy;
}

TEST_F(FakeSysfs, NoSysfsFallsBackToNames) {
    // The folder doesn't exist, which stands for a system without sysfs. Names then decide: veth0
    // has a known virtual prefix, lan doesn't.
    const KernelFacts f = readKernelFacts(walkOf({record("veth0", "192.0.2.1", {}), record("lan", "192.0.2.2", {})}), root + "/none");
    EXPECT_FALSE(f.sysfsMounted);
    EXPECT_EQ(f.devices.at("veth0").isVirtual, Fact::Yes);
    EXPECT_TRUE(f.devices.at("veth0").virtualByName);
    EXPECT_EQ(f.devices.at("lan").isVirtual, Fact::No);
    // A No that rests on the name still carries the reason why sysfs couldn't confirm it.
    EXPECT_EQ(f.devices.at("lan").unknownWhy, "sysfs is not mounted");
}

TEST(Check, Statuses) {
    Host steady;
    EXPECT_EQ(checkReport(steady.report()).status, 0);
    EXPECT_TRUE(checkReport(steady.report()).warnings.empty());
    Host wireless;
    wireless.facts.devices["eth0"].wireless = Fact::Yes;
    const CheckResult one = checkReport(wireless.report());
    EXPECT_EQ(one.status, 1);
    // The first 20 characters are the code, 18 long, with its colon and space; the message after
    // it is left open.
    EXPECT_EQ(formatCheckText(one).compare(0, 20, "wireless-interface: "), 0) << formatCheckText(one);
    // No identity counted and every adapter slot 0: the line of every such host.
    InterfaceRecord lo = record("lo", "127.0.0.1", {});
    lo.flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    // The facts are drawn from names alone, so this part of the test doesn't read the sysfs of the
    // machine it runs on.
    const KernelFacts none = factsByName(walkOf({lo}));
    // One identity source is absent and the other holds just a newline; neither counts as an
    // identity.
    const CheckResult nothing = checkReport(buildReport(identity(std::nullopt, std::string("\n")), walkOf({lo}), -1, &none));
    // This outcome has a status of its own, apart from the 1 of ordinary warnings, and its warning
    // comes first in the list.
    EXPECT_EQ(nothing.status, kCheckIdentifiesNothing);
    EXPECT_EQ(nothing.warnings.front().code, "identifies-nothing");
    // An identity that counts, the loopback alone: fine.
    EXPECT_EQ(checkReport(buildReport(identity(kId, std::string()), walkOf({lo}), -1, &none)).status, 0);
    EXPECT_EQ(formatCheckJson(one, false).compare(0, 24, "{\"status\":1,\"warnings\":["), 0);
    // No line now, and nothing else wrong: a warning, never "fine".
    MachineReport failed = steady.report();
    // Put on a report that is otherwise free of warnings, so the status of 1 can come only from
    // the failure.
    failed.failure = SourceFailure{"opening an IPv4 socket", EMFILE};
    const CheckResult noLine = checkReport(failed);
    EXPECT_EQ(noLine.status, 1);
    // Stops the test here if the list is empty, before its first element is read.
    ASSERT_EQ(noLine.warnings.size(), 1u);
    EXPECT_EQ(noLine.warnings[0].code, "no-line");
}

}  // namespace
