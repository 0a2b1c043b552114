// The inspector's report on synthetic sources, and the parsing and comparing
// of machine ID lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "inspect.h"

namespace {

// Stands for a file read in full: size and bytesRead are both the text's length, and opened is
// true even for empty text. The value comes from uniqueIdHash itself, not from a figure written
// here. bytesCounted leaves out '\n' and '\r', so kId has 33 bytes and counts 32, while "\n\r\n"
// has 3 and counts 0.
IdentityFile identityFile(const char* path, const std::string& text) {
    IdentityFile f;
    f.path = path;
    f.opened = true;
    f.size = text.size();
    f.bytesRead = text.size();
    f.head = text;
    f.value = uniqueIdHash(text);
    f.bytesCounted = static_cast<unsigned long long>(std::count_if(text.begin(), text.end(), [](char c) { return c != '\n' && c != '\r'; }));
    return f;
}

// The first file is used when its text is not empty, else the second; with neither, used is -1 and
// the value 0. Emptiness is judged on the raw text, so a file of bare line breaks is still the one
// used. Both files are filled in even when the second is not consulted, which lets a case set up
// two that disagree.
IdentityReport identity(const std::string& first, const std::string& second) {
    IdentityReport r;
    r.files[0] = identityFile(kIdentityFilePaths[0], first);
    r.files[1] = identityFile(kIdentityFilePaths[1], second);
    r.used = !first.empty() ? 0 : (!second.empty() ? 1 : -1);
    r.secondConsulted = first.empty();
    r.value = r.used >= 0 ? r.files[r.used].value : 0;
    return r;
}

// The copy takes its length from the list, so mac must not be longer than the hardware array. An
// empty list leaves that array as the constructor made it, and so are the flags and error fields
// left.
InterfaceRecord record(const char* name, const char* ipv4, std::initializer_list<unsigned char> mac) {
    InterfaceRecord r;
    r.name = name;
    r.ipv4 = ipv4;
    std::copy(mac.begin(), mac.end(), r.hardware);
    return r;
}

// The group is a position in the line, 0 to 9, or -1 for warnings that belong to no single group.
// Codes keep the order of r.warnings, so comparing the result also pins the order in which they
// are reported.
std::vector<std::string> codes(const MachineReport& r, int group) {
    std::vector<std::string> out;
    for (const auto& w : r.warnings)
        if (w.group == group) out.push_back(w.code);
    return out;
}

const std::string kId = "0123456789abcdef0123456789abcdef\n";

TEST(InspectReport, WorkedExampleProvenanceAndLine) {
    InterfaceWalk walk;
    walk.records = {record("lo", "127.0.0.1", {0, 0, 0, 0, 0, 0}), record("eth0", "192.0.2.10", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})};
    const MachineReport r = buildReport(identity(kId, kId), walk);
    EXPECT_EQ(r.line, "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x");
    EXPECT_EQ(r.sources[0].kind, GroupSource::IdentityFile);
    EXPECT_EQ(r.sources[1].kind, GroupSource::Volume);
    // The record field is an index into walk.records, not a group number: the first adapter group
    // is 2, so lo at index 0 feeds group 2 and eth0 at index 1 feeds group 3. Group 4 has no
    // record left to take.
    EXPECT_EQ(r.sources[2].record, 0);
    EXPECT_EQ(r.sources[3].record, 1);
    EXPECT_EQ(r.sources[4].kind, GroupSource::Empty);
    EXPECT_EQ(codes(r, 0), std::vector<std::string>{});
    EXPECT_EQ(codes(r, 2), std::vector<std::string>{"zero-hardware-address"});
    EXPECT_EQ(codes(r, 3), std::vector<std::string>{});
    const std::string text = formatReportText(r);
    EXPECT_NE(text.find("line: 6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"), std::string::npos);
    EXPECT_NE(text.find("eth0 192.0.2.10 00:1a:2b:3c:4d:5e"), std::string::npos);
    EXPECT_NE(formatReportJson(r).find("\"line\": \"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\""), std::string::npos);
}

TEST(InspectReport, IdentityWarnings) {
    struct Case {
        const char* name;
        std::string first, second;
        std::vector<std::string> codes;
    };
    // In the row of bare line breaks the first file is not empty, so it is used and the second
    // does not replace it. Yet it counts 0 bytes, is not 32 hex digits and differs from kId, hence
    // three codes. Where the second text is empty no disagreement is expected.
    const Case cases[] = {
        {"usual", kId, kId, {}},
        {"both missing or empty", "", "", {"identity-none"}},
        {"first empty, second counts", "", kId, {"identity-first-unused"}},
        {"only line breaks", "\n\r\n", kId, {"identity-contributes-nothing", "identity-unusual-form", "identity-files-disagree"}},
        {"upper case", "0123456789ABCDEF0123456789ABCDEF\n", "", {"identity-unusual-form"}},
        {"files disagree", kId, "fedcba9876543210fedcba9876543210\n", {"identity-files-disagree"}},
        {"no line feed is usual too", kId.substr(0, 32), "", {}},
    };
    for (const Case& c : cases) {
        const MachineReport r = buildReport(identity(c.first, c.second), InterfaceWalk());
        EXPECT_EQ(codes(r, 0), c.codes) << c.name;
        // The first four characters are group 0, checked against what MachineId makes of the same
        // slots. The cast is there because getSystemUniqueId takes a pointer to non-const while r
        // is const.
        EXPECT_EQ(r.line.substr(0, 4), MachineId().getSystemUniqueId(const_cast<unsigned short*>(r.slots)).substr(0, 4));
    }
}

TEST(InspectReport, InterfaceWarningsAndUnslottedRecords) {
    InterfaceWalk walk;
    walk.records.push_back(record("lo", "127.0.0.1", {0, 0, 0, 0, 0, 0}));
    walk.records.push_back(record("docker0", "192.0.2.1", {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}));
    walk.records.push_back(record("eth0", "192.0.2.2", {0x00, 0x1b, 0x21, 0x12, 0x34, 0x56}));
    walk.records.push_back(record("eth0", "192.0.2.3", {0x00, 0x1b, 0x21, 0x12, 0x34, 0x56}));
    InterfaceRecord failed = record("eth9", "192.0.2.9", {});
    // This record sits at index 4 with a request that failed, so it keeps its place in
    // walk.records but gets no group. From here on, record indices and groups drift apart by one
    // more.
    failed.failedRequest = "SIOCGIFHWADDR";
    failed.error = ENODEV;
    walk.records.push_back(failed);
    // These take indices 5 to 10. The last byte n keeps the six addresses distinct, and a first
    // byte of 0x00 keeps them from counting as locally administered.
    for (int n = 0; n < 6; ++n) walk.records.push_back(record(("en" + std::to_string(n)).c_str(), "198.51.100.1", {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<unsigned char>(n)}));
    const MachineReport r = buildReport(identity(kId, ""), walk);
    EXPECT_EQ(codes(r, 2), std::vector<std::string>{"zero-hardware-address"});
    // The first byte 0x02 has the locally administered bit set. No kernel facts are supplied in
    // this test, so the virtual warning has to come from the record itself.
    EXPECT_EQ(codes(r, 3), (std::vector<std::string>{"locally-administered-address", "virtual-interface"}));
    // The two eth0 records fill groups 4 and 5; the warning is looked for at the first of them.
    EXPECT_EQ(codes(r, 4), std::vector<std::string>{"interface-several-slots"});
    // The failed record takes no slot: en0 follows eth0 directly.
    EXPECT_EQ(r.sources[6].record, 5);
    // Eight groups take records 0 to 3 and 5 to 8, the failed record 4 being skipped. That leaves
    // en4 and en5, at indices 9 and 10, without a slot.
    EXPECT_EQ(r.pastLastSlot, (std::vector<int>{9, 10}));
    const auto global = codes(r, -1);
    EXPECT_EQ(global, (std::vector<std::string>{"request-failed", "more-than-eight-records"}));
    unsigned short slots[10];
    // getSystemUniqueId wants a mutable array, so it gets a copy of the ten slots. Equality shows
    // that the report's line is the one MachineId itself forms from those values.
    memcpy(slots, r.slots, sizeof slots);
    EXPECT_EQ(r.line, MachineId().getSystemUniqueId(slots));
    const std::string text = formatReportText(r);
    EXPECT_NE(text.find("eth9 192.0.2.9: SIOCGIFHWADDR failed: No such device"), std::string::npos);
    EXPECT_NE(text.find("en5 198.51.100.1 00:11:22:33:44:05: past the eighth adapter slot"), std::string::npos);
}

TEST(InspectReport, ListUnavailableAndSlotEqualToIndex) {
    InterfaceWalk refused;
    refused.listError = EINVAL;
    EXPECT_EQ(codes(buildReport(identity(kId, ""), refused), -1), std::vector<std::string>{"interfaces-unavailable"});
    InterfaceWalk walk;
    walk.records.push_back(record("eth0", "192.0.2.1", {0x02, 0, 0, 0, 0, 0}));  // value 2 in slot 2
    const MachineReport r = buildReport(identity(kId, ""), walk);
    const auto c = codes(r, 2);
    // The code is searched for rather than the list compared whole, because a first byte of 0x02
    // also meets the locally administered condition.
    EXPECT_NE(std::find(c.begin(), c.end(), "slot-equals-index"), c.end());
}

TEST(InspectReport, JsonEscapesEveryByte) {
    InterfaceWalk walk;
    walk.records.push_back(record("a\"b\\c\n\xff", "192.0.2.1", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    const std::string j = formatReportJson(buildReport(identity(kId, ""), walk));
    EXPECT_NE(j.find("\"interface\": \"a\\\"b\\\\c\\u000a\\u00ff\""), std::string::npos);
    EXPECT_EQ(j.find('\xff'), std::string::npos);
}

TEST(CompareLines, ParsingNamesWhatIsWrong) {
    const std::string good = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    struct Case {
        std::string line;
        const char* error;  // empty when the line is good
    };
    // Groups are counted from 0 and characters from 1. The '=' stands at offset 23, which is 4 * 5
    // + 3, so it is group 4, character 4. In the last row the second of two dashes falls on offset
    // 45, the start of group 9, and so is a bad character and not a bad joint. A trailing line
    // feed counts towards the length, so callers must strip it.
    const Case cases[] = {
        {good, ""},
        {"L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", ""},
        {"", "the line has 0 characters; a machine ID has 49"},
        {good + "\n", "the line has 50 characters"},
        {good.substr(0, 48), "the line has 48 characters"},
        {"6eWH_Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "character 5: '_' stands where a \"-\" must join group 0 and group 1"},
        {"6eWH-Cajc-qQip-W2iu-NEX=-z1dJ-XmmV-lS9O-G86f-ol3x", "group 4, character 4: '=' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3\xff", "group 9, character 4: 0xff is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f--l3x", "group 9, character 1: '-' is not a Base64 character"},
    };
    for (const Case& c : cases) {
        const ParsedLine p = parseMachineIdLine(c.line);
        EXPECT_EQ(p.ok, *c.error == 0) << c.line;
        // The expected text need only begin the message. For good lines it is empty and matches
        // anything, so there the check of ok is the one that counts.
        EXPECT_EQ(p.error.find(c.error), 0u) << p.error;
    }
    EXPECT_EQ(parseMachineIdLine(good).groups[4], "NEX+");
}

TEST(CompareLines, GroupMeanings) {
    EXPECT_EQ(groupMeaning(0), "the machine identity file");
    EXPECT_EQ(groupMeaning(1), "the volume value");
    EXPECT_EQ(groupMeaning(2), "the first adapter record");
    EXPECT_EQ(groupMeaning(4), "the third adapter record");
    EXPECT_EQ(groupMeaning(9), "the eighth adapter record");
}

// Rewinding is needed between writing and reading the same stream, and makes the result the whole
// content so far. The character is held in an int so that a 0xff byte is not taken for EOF.
std::string captured(FILE* f) {
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

TEST(CompareLines, StatusAndMessages) {
    const std::string a = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string b = "L1HR-Cajc-qQip-W2iu-hhrm-z1dJ-XmmV-lS9O-G86f-ol3x";
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // Status 0 means equal, 1 different and 2 that a line could not be parsed. The three calls
    // share both streams, so the searches below run over their joined output. Lines a and b differ
    // in groups 0 and 4, and an equal group such as 1 must not be listed.
    EXPECT_EQ(compareMachineIdLines(a, a, out, err), 0);
    EXPECT_EQ(compareMachineIdLines(a, b, out, err), 1);
    EXPECT_EQ(compareMachineIdLines(a, "nonsense", out, err), 2);
    const std::string said = captured(out);
    EXPECT_NE(said.find("the lines are equal"), std::string::npos);
    EXPECT_NE(said.find("group 0: the machine identity file (6eWH, L1HR)"), std::string::npos);
    EXPECT_NE(said.find("group 4: the third adapter record (NEX+, hhrm)"), std::string::npos);
    EXPECT_EQ(said.find("group 1:"), std::string::npos);
    EXPECT_NE(captured(err).find("second line: the line has 8 characters"), std::string::npos);
    fclose(out);
    fclose(err);
}

TEST(InspectorCommandLine, OptionsAndUsage) {
    struct Case {
        std::vector<const char*> args;
        int status;
    };
    // The --compare option takes exactly two lines: none and three are both refused with status 2,
    // as is an extra word after --json.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"--bogus"}, 2},
        {{"--json", "extra"}, 2},
        {{"--compare"}, 2},
        {{"--compare", "a", "b", "c"}, 2},
        {{"--compare", "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"}, 0},
    };
    for (const Case& c : cases) {
        // The program name fills argv[0], so the options start at index 1 as they do in main.
        std::vector<char*> argv{const_cast<char*>("getmachineid-inspect")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        FILE* out = tmpfile();
        FILE* err = tmpfile();
        EXPECT_EQ(runInspector(static_cast<int>(argv.size()), argv.data(), out, err), c.status) << c.args[0];
        if (c.status == 2) {
            EXPECT_NE(captured(err).find("usage:"), std::string::npos) << c.args[0];
        }
        fclose(out);
        fclose(err);
    }
}

}  // namespace
