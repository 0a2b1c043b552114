// App-specific lines on synthetic sources. Expected lines come from the
// independent model (tests/model/reference.py app ID FIRST-HEX MAC...).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_groups.h"
#include "support/model.h"
#include "support/synthetic_host.h"

using namespace machineid;

namespace {

// Builds app-specific lines from made-up identity bytes and interface records and compares them
// with lines of the model. Most tests go through lineOf: the bytes pass the real reader, the text
// it hands on is fed to an AppSpecificId, and the records are then assigned to slots, turned into
// groups and joined into a line. The whole identity text has to be fed before the groups are asked
// for. The tests of new and empty app IDs call the library directly.
InterfaceRecord record(std::initializer_list<unsigned char> mac, const char* failed = nullptr) {
    InterfaceRecord r = synthetic::record("eth0", "192.0.2.1", mac);
    r.failedRequest = failed;
    return r;
}

// The line of an identity file of these bytes, read by the real reader, and
// of these records; the text reaches the app ID in pieces of piece bytes.
std::string lineOf(const std::string& appId, const std::string& identity, const std::vector<InterfaceRecord>& records,
                   size_t piece = 1000) {
    std::string text;
    // Appends, so the text is whole however many calls the reader makes.
    const IdentitySink collect = [&text](const char* data, size_t len) { text.append(data, len); };
    synthetic::identity(identity, std::nullopt, &collect);
    AppSpecificId app(appId);
    // Ten bytes in pieces of 3 go in as 3, 3, 3 and 1; an empty text makes no call at all. piece
    // must be above 0, or the loop would not advance.
    for (size_t at = 0; at < text.size(); at += piece) app.feedIdentity(text.data() + at, std::min(piece, text.size() - at));
    std::string groups[kSlotCount];
    const InterfaceWalk walk = synthetic::walkOf(records);
    // The assignment refers to records by their index in the walk, so both arguments must come
    // from the same walk.
    app.groups(assignSlots(walk), walk, groups);
    return joinGroups(groups);
}

const std::string kId = "0123456789abcdef0123456789abcdef\n";

// The index in the result is the group number: the first adapter record is at 2.
std::vector<std::string> split(const std::string& line) {
    const ParsedLine p = parseLine(line);
    return std::vector<std::string>(p.groups, p.groups + kSlotCount);
}
// Records made here share one name and one IP address, so only the hardware address, or a failed
// request, tells them apart.
const InterfaceRecord kLo = record({0, 0, 0, 0, 0, 0});
const InterfaceRecord kEth = record({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});

TEST(AppSpecific, LinesOfTheModel) {
    struct Case {
        const char* name;
        std::string appId, identity;
        std::vector<InterfaceRecord> records;
        const char* line;
    };
    // The rows can be read against each other. Without any source, group 1 and groups 4 to 9 are
    // as in the worked example, but group 2 is FgsA in place of HmzQ: in an app line an all-zero
    // address is not the same as an empty slot.
    const Case cases[] = {
        {"the worked example", "com.example.licensing", kId, {kLo, kEth}, "qK9u-80cn-HmzQ-TRMO-ndwY-z8n+-hOac-eC04-DdAS-McBD"},
        {"another app ID changes every group", "com.example.other", kId, {kLo, kEth}, "1LxD-0rm/-nB9+-ahoi-N43G-OgFg-YDdU-QWN4-Lznj-FWHD"},
        {"nothing at all", "com.example.licensing", "", {}, "B8bV-80cn-FgsA-5J0q-ndwY-z8n+-hOac-eC04-DdAS-McBD"},
        {"a failed record takes no group", "com.example.licensing", kId,
         {record({9, 9, 9, 9, 9, 9}, "SIOCGIFHWADDR"), kLo, kEth}, "qK9u-80cn-HmzQ-TRMO-ndwY-z8n+-hOac-eC04-DdAS-McBD"},
        {"the text ends at its first byte of 0", "x", std::string("\0abc", 4), {kLo}, "k8qA-xAGb-K/dO-8T33-HJs+-2Jr0-M3kp-mPx6-xtUi-r4EX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineOf(c.appId, c.identity, c.records), c.line) << c.name;
        // The cuts must not show in the line, so feedIdentity has to carry its state from one call
        // to the next.
        EXPECT_EQ(lineOf(c.appId, c.identity, c.records, 3), c.line) << c.name << ", fed in pieces";
    }
}

TEST(AppSpecific, AnAdapterKeepsItsTextInEverySlot) {
    // A record added ahead moves the adapter one slot on; its group moves
    // with it, as in the plain line.
    const std::vector<std::string> before = split(lineOf("a", kId, {kLo, kEth}));
    // kEth is now the third record and moves from group 3 to group 4; the new address takes group
    // 3, and kLo, ahead of it, stays in group 2.
    const std::vector<std::string> after = split(lineOf("a", kId, {kLo, record({0x02, 0, 0, 0, 0, 0x01}), kEth}));
    EXPECT_EQ(before[3], after[4]);
    EXPECT_EQ(before[2], after[2]);
    EXPECT_NE(before[3], after[3]);
}

TEST(AppSpecific, AppIdsAsPeopleWriteThem) {
    // 32 hexadecimal digits, in either case, or as a UUID, are one ID of 16
    // bytes; anything else is its own bytes. Lines from the model.
    const std::vector<InterfaceRecord> records = {kLo, kEth};
    const char* const sameId[] = {"5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f", "5F0C1A9E3B7D42C68E1F0A2B3C4D5E6F",
                                  "5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f", "5F0C1A9E-3B7D-42C6-8E1F-0A2B3C4D5E6F",
                                  "5f0C1a9E3b7D42c68E1f0A2b3C4d5E6f"};
    const std::string expected = model::line(kId, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e"}, sameId[0]);
    // Two digits make one byte, "5f" giving 0x5f, so 32 digits become a key of 16 bytes.
    EXPECT_EQ(appIdKey(sameId[0]), std::string("\x5f\x0c\x1a\x9e\x3b\x7d\x42\xc6\x8e\x1f\x0a\x2b\x3c\x4d\x5e\x6f", 16));
    for (const char* id : sameId) EXPECT_EQ(lineOf(id, kId, records), expected) << id;
    // Near misses: 31 digits, 33 digits, a UUID without its first hyphen, one with its last hyphen
    // a digit late, a "g" among the digits, and a UUID in braces.
    const char* const ownBytes[] = {"5f0c1a9e3b7d42c68e1f0a2b3c4d5e6",    "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f0",
                                    "5f0c1a9e3b7d-42c6-8e1f-0a2b3c4d5e6f", "5f0c1a9e-3b7d-42c6-8e1f0-a2b3c4d5e6f",
                                    "5g0c1a9e3b7d42c68e1f0a2b3c4d5e6f",    "{5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}"};
    for (const char* id : ownBytes) {
        EXPECT_EQ(appIdKey(id), id);
        EXPECT_EQ(lineOf(id, kId, records), model::line(kId, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e"}, id)) << id;
        EXPECT_NE(lineOf(id, kId, records), expected) << id;
    }
}

TEST(AppSpecific, NewAppIdsAreRandomHex) {
    const std::string a = newAppId(), b = newAppId();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
    // A new ID is in the 32-digit form, so its key is the 16 bytes and not the 32 characters.
    EXPECT_EQ(appIdKey(a).size(), 16u);
}

TEST(AppSpecific, EightRecordsAtMost) {
    std::vector<InterfaceRecord> nine(9, kEth);
    std::vector<InterfaceRecord> eight(8, kEth);
    // The ninth record differs from the others, so the line would change if it took the place of
    // one of them.
    nine[8] = kLo;
    EXPECT_EQ(lineOf("a", kId, nine), lineOf("a", kId, eight));
    std::vector<InterfaceRecord> seven(7, kEth);
    // The eighth record does count: it fills group 9, which seven records leave empty.
    EXPECT_NE(lineOf("a", kId, seven), lineOf("a", kId, eight));
}

TEST(AppSpecific, EmptyAppIdIsRefused) { EXPECT_EQ(getAppSpecificMachineId(""), ""); }

}  // namespace
