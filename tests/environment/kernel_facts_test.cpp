// The reading of what the kernel knows of each device from a sysfs tree of
// the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "kernel_facts.h"
#include "support/synthetic_host.h"

using namespace machineid;
using synthetic::record;
using synthetic::walkOf;

namespace {

// A sysfs tree of its own, for the loopback, which has index 1 in every
// network namespace.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/machineid-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    // wireless: the folder that marks a wireless device ("wireless", or
    // "phy80211" as cfg80211 drivers show it), or "" for none.
    void device(const std::string& where, const std::string& index, const std::string& assign, const std::string& wireless) {
        ASSERT_EQ(system(("mkdir -p '" + root + "/" + where + "' '" + root + "/class/net'").c_str()), 0);
        std::ofstream(root + "/" + where + "/ifindex") << index << "\n";
        std::ofstream(root + "/" + where + "/addr_assign_type") << assign << "\n";
        if (!wireless.empty()) {
            ASSERT_EQ(mkdir((root + "/" + where + "/" + wireless).c_str(), 0755), 0);
        }
        ASSERT_EQ(symlink(("../../" + where).c_str(), (root + "/class/net/lo").c_str()), 0);
    }
    DeviceFacts factsOfLo() {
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
        TearDown();
        SetUp();
    }
}

TEST_F(FakeSysfs, AVirtualDevice) {
    device("devices/virtual/net/lo", "1", "0", "");
    const DeviceFacts d = factsOfLo();
    EXPECT_EQ(d.isVirtual, Fact::Yes);
    EXPECT_FALSE(d.virtualByName);
    EXPECT_EQ(d.wireless, Fact::No);
}

TEST_F(FakeSysfs, AnotherNamespacesDeviceIsUnknown) {
    device("devices/virtual/net/lo", "7", "0", "wireless");
    const DeviceFacts d = factsOfLo();
    EXPECT_EQ(d.isVirtual, Fact::Unknown);
    EXPECT_EQ(d.wireless, Fact::Unknown);
    EXPECT_EQ(d.addressAssignType, -1);
    EXPECT_NE(d.unknownWhy.find("another network namespace"), std::string::npos) << d.unknownWhy;
}

TEST_F(FakeSysfs, NoSysfsFallsBackToNames) {
    const KernelFacts f = readKernelFacts(walkOf({record("veth0", "192.0.2.1", {}), record("lan", "192.0.2.2", {})}), root + "/none");
    EXPECT_FALSE(f.sysfsMounted);
    EXPECT_EQ(f.devices.at("veth0").isVirtual, Fact::Yes);
    EXPECT_TRUE(f.devices.at("veth0").virtualByName);
    EXPECT_EQ(f.devices.at("lan").isVirtual, Fact::No);
    EXPECT_EQ(f.devices.at("lan").unknownWhy, "sysfs is not mounted");
}

}  // namespace
