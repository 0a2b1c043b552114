// The statuses of --check, and its views.
#include <errno.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <optional>
#include <string>

#include "report_check.h"
#include "support/kernel_fact_host.h"

using namespace machineid;
using namespace machineid::testing_hosts;
using synthetic::identity;
using synthetic::record;
using synthetic::walkOf;

namespace {

TEST(Check, Statuses) {
    Host steady;
    EXPECT_EQ(checkReport(steady.report()).status, 0);
    EXPECT_TRUE(checkReport(steady.report()).warnings.empty());
    Host wireless;
    wireless.facts.devices["eth0"].wireless = Fact::Yes;
    const CheckResult one = checkReport(wireless.report());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(formatCheckText(one).compare(0, 20, "wireless-interface: "), 0) << formatCheckText(one);
    // No identity counted and every adapter slot 0: the line of every such host.
    InterfaceRecord lo = record("lo", "127.0.0.1", {});
    lo.flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
    const KernelFacts none = factsByName(walkOf({lo}));
    const CheckResult nothing = checkReport(buildReport(identity(std::nullopt, std::string("\n")), walkOf({lo}), -1, &none));
    EXPECT_EQ(nothing.status, kCheckIdentifiesNothing);
    EXPECT_EQ(nothing.warnings.front().code, "identifies-nothing");
    // An identity that counts, the loopback alone: fine.
    EXPECT_EQ(checkReport(buildReport(identity(kId, std::string()), walkOf({lo}), -1, &none)).status, 0);
    EXPECT_EQ(formatCheckJson(one, false).compare(0, 24, "{\"status\":1,\"warnings\":["), 0);
    // No line now, and nothing else wrong: a warning, never "fine".
    MachineReport failed = steady.report();
    failed.failure = SourceFailure{"opening an IPv4 socket", EMFILE};
    const CheckResult noLine = checkReport(failed);
    EXPECT_EQ(noLine.status, 1);
    ASSERT_EQ(noLine.warnings.size(), 1u);
    EXPECT_EQ(noLine.warnings[0].code, "no-line");
}

}  // namespace
