// The C interface: the library's lines, and errors as errno values with the
// caller's buffer left as it was.
#include <errno.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cstddef>
#include <string>
#include <vector>

#include "machineid/app_specific.h"
#include "machineid/machineid.h"
#include "machineid/machineid_c.h"
#include "support/descriptors.h"
#include "support/model.h"

using namespace machineid;

namespace {

// Each line from the C interface is compared with what the C++ interface gives in the same
// process, so the test holds on whatever host runs it and needs no fixed line.
TEST(CInterface, LinesAndErrors) {
    char out[MACHINEID_LINE_SIZE];
    memset(out, 'x', sizeof out);
    ASSERT_EQ(machineid_line(out), 0);
    // Reading a fixed 50 bytes takes in the terminator: 49 characters of line and a zero byte,
    // which can't be left from before because the buffer was filled with 'x'.
    EXPECT_EQ(std::string(out, 50), MachineId().GetMachineId() + '\0');
    const std::string app = "com.example.licensing";
    memset(out, 'x', sizeof out);
    ASSERT_EQ(machineid_app_line(app.data(), app.size(), out), 0);
    EXPECT_EQ(std::string(out, 50), getAppSpecificMachineId(app) + '\0');
    // An app ID is bytes, not a C string: one with a byte of 0 inside is
    // taken whole.
    const std::string withNul("a\0b", 3);
    ASSERT_EQ(machineid_app_line(withNul.data(), withNul.size(), out), 0);
    EXPECT_EQ(std::string(out), getAppSpecificMachineId(withNul));
    EXPECT_NE(std::string(out), getAppSpecificMachineId("app"));

    char untouched[MACHINEID_LINE_SIZE];
    memset(untouched, 'x', sizeof untouched);
    // A length of 0 with a good pointer and a null pointer with a length are both refused. They
    // share one buffer, so the single check below covers both calls.
    EXPECT_EQ(machineid_app_line(app.data(), 0, untouched), EINVAL);
    EXPECT_EQ(machineid_app_line(nullptr, 5, untouched), EINVAL);
    EXPECT_EQ(std::string(untouched, 50), std::string(50, 'x'));
    EXPECT_EQ(machineid_line(nullptr), EINVAL);
    EXPECT_EQ(machineid_app_line(app.data(), app.size(), nullptr), EINVAL);
}

TEST(CInterface, NoFreeDescriptorIsAnErrorNeverAnotherLine) {
    const int lowestFree = descriptors::lowestFree();
    ASSERT_GE(lowestFree, 0);
    char line[MACHINEID_LINE_SIZE], appLine[MACHINEID_LINE_SIZE];
    memset(line, 'x', sizeof line);
    memset(appLine, 'x', sizeof appLine);
    // The results are kept outside the block and checked after it, once the limit's scope has
    // ended. The starting -1 is neither 0 nor EMFILE, so it can't pass for an answer.
    int plain = -1, app = -1;
    {
        const descriptors::Limit none(lowestFree);
        ASSERT_TRUE(none.ok());
        plain = machineid_line(line);
        app = machineid_app_line("app", 3, appLine);
    }
    EXPECT_EQ(plain, EMFILE);
    EXPECT_EQ(app, EMFILE);
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, 'x'));
    EXPECT_EQ(std::string(appLine, sizeof appLine), std::string(sizeof appLine, 'x'));
    // With a descriptor free again, the same calls give the line.
    EXPECT_EQ(machineid_line(line), 0);
    EXPECT_EQ(std::string(line), MachineId().GetMachineId());
}

TEST(CInterface, CompareAStoryAndAcceptARule) {
    // A bridge with an address comes up ahead of eth0.
    const std::string id = "0123456789abcdef0123456789abcdef\n";
    const std::string before = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e"});
    // The loopback address fills slot 2 in both lines, so eth0 stands in slot 3 of the first line
    // and, behind the bridge, in slot 4 of the second.
    const std::string after = model::line(id, {"00:00:00:00:00:00", "02:42:ac:11:00:01", "00:1a:2b:3c:4d:5e"});
    machineid_comparison c;
    memset(&c, 0xEE, sizeof c);
    // The size goes in after the fill and before the call, which reads it to learn how much of the
    // struct the caller has.
    c.size = sizeof c;
    ASSERT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &c), 0);
    EXPECT_EQ(c.size, sizeof c);
    EXPECT_EQ(c.verdict, MACHINEID_SAME_HOST);
    EXPECT_EQ(c.verdict_case, MACHINEID_CASE_NONE);
    // The texts differ, yet the identity is the same and the first line's one adapter is still
    // present; the all-zero loopback address isn't counted.
    EXPECT_EQ((std::vector<int>{c.equal, c.by_position, c.identity_equal, c.adapters_in_first, c.adapters_present}),
              (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ((std::vector<int>{c.classes[0][0], c.classes[0][1], c.classes[0][2], c.classes[0][3], c.classes[0][4]}),
              (std::vector<int>{MACHINEID_EQUAL, MACHINEID_EQUAL, MACHINEID_EMPTY, MACHINEID_MOVED, MACHINEID_EMPTY}));
    // Row 0 describes the first line's slots and row 1 the second's. A place is the slot in the
    // other line that holds the same group: 3 leads to 4 here and 4 back to 3 below, while the
    // added bridge has none, hence -1.
    EXPECT_EQ(c.places[0][3], 4);
    EXPECT_EQ((std::vector<int>{c.classes[1][3], c.places[1][3], c.classes[1][4], c.places[1][4]}),
              (std::vector<int>{MACHINEID_ADDED, -1, MACHINEID_MOVED, 3}));
    int holds = -1;
    EXPECT_EQ(machineid_accepts(before.c_str(), after.c_str(), nullptr, 0, "identity+1", &holds), 0);
    EXPECT_EQ(holds, 1);
    // A rule that doesn't hold is no error: the call still returns 0 and the answer is in holds.
    EXPECT_EQ(machineid_accepts(before.c_str(), model::line("x", {}).c_str(), nullptr, 0, "identity", &holds), 0);
    EXPECT_EQ(holds, 0);

    // A caller of an older, shorter struct gets only what fits.
    machineid_comparison shorter;
    memset(&shorter, 0xEE, sizeof shorter);
    // This size ends just before equal, so verdict is filled in and equal keeps its 0xEE bytes.
    shorter.size = offsetof(machineid_comparison, equal);
    ASSERT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &shorter), 0);
    EXPECT_EQ(shorter.verdict, MACHINEID_SAME_HOST);
    EXPECT_EQ(shorter.equal, static_cast<int>(0xEEEEEEEE));

    // Errors write nothing.
    machineid_comparison untouched;
    memset(&untouched, 0xEE, sizeof untouched);
    untouched.size = sizeof untouched;
    const machineid_comparison copy = untouched;
    EXPECT_EQ(machineid_compare(before.c_str(), "nonsense", nullptr, 0, &untouched), EINVAL);
    EXPECT_EQ(machineid_compare(nullptr, after.c_str(), nullptr, 0, &untouched), EINVAL);
    // This must come before size is set to 0 below, which would itself make the two structs
    // differ.
    EXPECT_EQ(memcmp(&untouched, &copy, sizeof copy), 0);
    untouched.size = 0;
    EXPECT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &untouched), EINVAL);
    // 7 is neither answer, so it shows that an unknown rule and a malformed line both leave holds
    // alone.
    holds = 7;
    EXPECT_EQ(machineid_accepts(before.c_str(), after.c_str(), nullptr, 0, "most", &holds), EINVAL);
    EXPECT_EQ(machineid_accepts(before.c_str(), "x", nullptr, 0, "identity", &holds), EINVAL);
    EXPECT_EQ(holds, 7);
}

}  // namespace
