// The C interface: the library's lines, and errors as errno values with the
// caller's buffer left as it was.
#include <errno.h>
#include <gtest/gtest.h>

#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "app_specific.h"
#include "machineid.h"
#include "machineid_c.h"

using namespace machineid;

namespace {

TEST(CInterface, LinesAndErrors) {
    char out[MACHINEID_LINE_SIZE];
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

    char untouched[MACHINEID_LINE_SIZE];
    memset(untouched, 'x', sizeof untouched);
    EXPECT_EQ(machineid_app_line(app.data(), 0, untouched), EINVAL);
    EXPECT_EQ(machineid_app_line(nullptr, 5, untouched), EINVAL);
    EXPECT_EQ(std::string(untouched, 50), std::string(50, 'x'));
    EXPECT_EQ(machineid_line(nullptr), EINVAL);
    EXPECT_EQ(machineid_app_line(app.data(), app.size(), nullptr), EINVAL);
}

TEST(CInterface, NoFreeDescriptorIsAnErrorNeverAnotherLine) {
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    char line[MACHINEID_LINE_SIZE], appLine[MACHINEID_LINE_SIZE];
    memset(line, 'x', sizeof line);
    memset(appLine, 'x', sizeof appLine);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const int plain = machineid_line(line);
    const int app = machineid_app_line("a", 1, appLine);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(plain, EMFILE);
    EXPECT_EQ(app, EMFILE);
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, 'x'));
    EXPECT_EQ(std::string(appLine, sizeof appLine), std::string(sizeof appLine, 'x'));
    // With a descriptor free again, the same calls give the line.
    EXPECT_EQ(machineid_line(line), 0);
    EXPECT_EQ(std::string(line), MachineId().GetMachineId());
}

}  // namespace
