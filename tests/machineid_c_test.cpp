// The C interface: the library's lines, and errors as errno values with the
// caller's buffer left as it was.
#include <errno.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "app_specific.h"
#include "machineid.h"
#include "machineid_c.h"

using namespace machineid;

namespace {

TEST(CInterface, LinesAndErrors) {
    char out[50];
    memset(out, 'x', sizeof out);
    ASSERT_EQ(machineid_line(out), 0);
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
    EXPECT_NE(std::string(out), getAppSpecificMachineId("a"));

    char untouched[50];
    memset(untouched, 'x', sizeof untouched);
    EXPECT_EQ(machineid_app_line(app.data(), 0, untouched), EINVAL);
    EXPECT_EQ(machineid_app_line(nullptr, 5, untouched), EINVAL);
    EXPECT_EQ(std::string(untouched, 50), std::string(50, 'x'));
    EXPECT_EQ(machineid_line(nullptr), EINVAL);
    EXPECT_EQ(machineid_app_line(app.data(), app.size(), nullptr), EINVAL);
}

}  // namespace
