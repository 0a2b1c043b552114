// The inspector's report on synthetic sources, and its text and JSON views.
// Expected groups come from the published table of index groups and from
// tests/model/reference.py.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report_check.h"
#include "report_build.h"
#include "report_views.h"
#include "json_writer.h"
#include "app_groups.h"
#include "support/descriptors.h"
#include "support/model.h"
#include "support/report_warnings.h"
#include "support/synthetic_host.h"
#include "support/worked_example.h"

using namespace machineid;
using machineid::testing_lines::kWorkedLine;

namespace {

using synthetic::failedRecord;
using synthetic::identity;
using synthetic::record;
using synthetic::walkOf;

// Ordinary adapters: globally administered, non-zero, ordinary names.
InterfaceRecord adapter(int n) { return record("en" + std::to_string(n), "198.51.100.1", {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<unsigned char>(n + 1)}); }

// Only presence is checked: a fragment found anywhere passes, so order and uniqueness show up only
// where the fragment itself spans neighbouring text or a line feed.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 33 bytes, of which 32 count because the line feed does not. Read as little-endian 16-bit pairs,
// one run of the sixteen digits adds up to 0x2372d; two runs give 0x46e5a, whose low 16 bits are
// the 6e5a expected for group 0.
const std::string kId = "0123456789abcdef0123456789abcdef\n";
// The same digits in reverse also change the sum: the pairs add up to 0x45e6a, so group 0 would
// hold 5e6a instead of 6e5a. A report that counted the wrong file therefore shows it in the line.
const std::string kOtherId = "fedcba9876543210fedcba9876543210\n";

// Two records take the first two adapter slots in walk order, lo in group 2 and eth0 in group 3.
// The address of eth0 gives 0x1a00 + 0x3c2b + 0x5e4d = 0xb478, the value the text and JSON views
// must show.
InterfaceWalk workedWalk() {
    return walkOf({record("lo", "127.0.0.1", {0, 0, 0, 0, 0, 0}), record("eth0", "192.0.2.10", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})});
}

// Follows one known host from its sources to the rendered line. Both identity files hold the same
// text, so no warning of disagreement gets in the way.
TEST(InspectReport, WorkedExampleProvenanceAndLine) {
    const MachineReport r = buildReport(identity(kId, kId), workedWalk());
    EXPECT_EQ(r.line, kWorkedLine);
    EXPECT_EQ(r.groups[3], "W2iu");
    EXPECT_EQ(r.sources[0].kind, GroupSource::IdentityFile);
    EXPECT_EQ(r.sources[1].kind, GroupSource::Volume);
    // A source names its record by position in the walk, not by group. With no failed record
    // before it, the group is the position plus 2, as groups 0 and 1 belong to the identity and
    // the volume.
    EXPECT_EQ(r.sources[2].record, 0);
    EXPECT_EQ(r.sources[3].record, 1);
    EXPECT_EQ(r.sources[4].kind, GroupSource::Empty);
    // The whole list is compared, so an extra warning on the group fails the test as surely as a
    // missing one.
    EXPECT_EQ(codes(r, 0), std::vector<std::string>{});
    EXPECT_EQ(codes(r, 2), std::vector<std::string>{"zero-hardware-address"});
    EXPECT_EQ(codes(r, 3), std::vector<std::string>{});
    const std::string text = formatReportText(r);
    EXPECT_TRUE(has(text, std::string("line: ") + kWorkedLine)) << text;
    // The trailing line feed matters: it proves nothing follows the address, such as the note that
    // a group renders as its index.
    EXPECT_TRUE(has(text, "3      W2iu  b478   eth0 192.0.2.10 00:1a:2b:3c:4d:5e\n")) << text;
    // One thing said of each file: the second is read to compare, and does
    // not count.
    EXPECT_TRUE(has(text, "/var/lib/dbus/machine-id (size 33, 33 bytes read, 32 counted; /etc/machine-id does not count while the "
                          "first yields a byte)"))
        << text;
    EXPECT_TRUE(has(text, "  /etc/machine-id: 33 bytes read (does not count)\n")) << text;
}

// Each case gives both files and the exact, ordered codes of group 0. An empty string is a file
// that exists but is empty, and here it raises no disagreement with the other file.
TEST(InspectReport, IdentityWarnings) {
    const std::string longId = std::string(1000, 'a') + "\n";
    std::string longOther = longId;
    // The first difference lies at offset 900 of 1001 bytes, so a comparison that looked only at
    // the beginning of the files would miss it.
    longOther[900] = 'b';
    struct Case {
        const char* name;
        std::string first, second;
        std::vector<std::string> codes;
    };
    // The usual form is 32 lower-case hexadecimal digits with at most one line feed. Bytes ff ff
    // 01 count as 0xffff + 0x0001 = 0x10000, which wraps to 0 in 16 bits. A first file of line
    // breaks alone still keeps the second from counting. Disagreement is judged on the raw bytes:
    // a missing final line feed is enough, though both files then have the same counted text.
    const Case cases[] = {
        {"usual", kId, kId, {}},
        {"no line feed is usual too", kId.substr(0, 32), "", {}},
        {"both missing or empty", "", "", {"identity-none"}},
        {"first empty, second counts", "", kId, {"identity-first-unused"}},
        {"only line breaks", "\n\r\n", kId, {"identity-contributes-nothing", "identity-unusual-form", "identity-files-disagree"}},
        {"bytes counted but summing to 0", "\xff\xff\x01", "", {"identity-contributes-nothing", "identity-unusual-form"}},
        {"upper case", "0123456789ABCDEF0123456789ABCDEF\n", "", {"identity-unusual-form"}},
        {"a letter past f", "0123456789abcdeg0123456789abcdef\n", "", {"identity-unusual-form"}},
        {"a character just past 9", "0123456789abcdef0123456789abcde:\n", "", {"identity-unusual-form"}},
        {"a character just before a", "0123456789abcdef0123456789abcde`\n", "", {"identity-unusual-form"}},
        {"31 digits", kId.substr(1), "", {"identity-unusual-form"}},
        {"33 digits", "0" + kId, "", {"identity-unusual-form"}},
        {"CRLF is not the usual form", kId.substr(0, 32) + "\r\n", "", {"identity-unusual-form"}},
        {"files disagree", kId, kOtherId, {"identity-files-disagree"}},
        {"files differ only in length", kId, kId.substr(0, 32), {"identity-files-disagree"}},
        {"files differ past the first 256 bytes", longId, longOther, {"identity-unusual-form", "identity-files-disagree"}},
        {"long files that agree", longId, longId, {"identity-unusual-form"}},
    };
    for (const Case& c : cases) {
        // The empty walk can still raise warnings of its own, but those belong to no identity
        // group; asking for group 0 leaves them out.
        const MachineReport r = buildReport(identity(c.first, c.second), InterfaceWalk());
        EXPECT_EQ(codes(r, 0), c.codes) << c.name;
    }
}

// Where neither file yields a byte, each is said as it is: missing, empty,
// or unreadable with its reason (a file of mode 600 read by another user).
TEST(InspectReport, NoIdentityNamesWhyEachFileYieldsNothing) {
    // An absent optional is a file that could not be opened, while the empty string is one that
    // opened and held nothing. The message must word the two differently.
    IdentityReport id = identity(std::nullopt, "");
    // Replaces the error of the absent file, so that the message has to carry the reason from this
    // field rather than a fixed text.
    id.files[0].error = EACCES;
    const MachineReport r = buildReport(id, InterfaceWalk());
    // Stops the test here when there is no warning, since the next statement indexes the first
    // element.
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings[0].message,
              "neither /var/lib/dbus/machine-id (missing or unreadable (Permission denied)) nor /etc/machine-id (empty) yields a byte; "
              "group 0 stands for its index only");
}

// Covers the two ways a file can be read in part: stopping at the bound, which still gives a
// value, and failing midway, which leaves no line at all.
TEST(InspectReport, IdentityBoundAndReadError) {
    // The second file stopped at the bound with the same bytes as the first
    // has there: nothing read tells them apart.
    const std::string big(IdentityFile::kBoundBytes + 10, 'a');
    // The second text is the first 65536 bytes of the first, so both agree over all that can be
    // read. The pairs of 'a' add up to 0x8000, not 0, so no warning about a contribution of
    // nothing is due.
    IdentityReport id = identity(big, big.substr(0, IdentityFile::kBoundBytes));
    // Set by hand, because the text given for this file is exactly as long as the bound and so
    // does not itself show that more would follow.
    id.files[1].truncated = true;
    EXPECT_EQ(codes(buildReport(id, InterfaceWalk()), 0), std::vector<std::string>{"identity-unusual-form"});
    // Changes the last byte that was kept. A difference inside the bound must be reported even
    // though the file was cut short.
    id.files[1].head.back() = 'b';
    EXPECT_EQ(codes(buildReport(id, InterfaceWalk()), 0), (std::vector<std::string>{"identity-unusual-form", "identity-files-disagree"}));
    EXPECT_TRUE(has(formatReportText(buildReport(id, InterfaceWalk())),
                    "/etc/machine-id: 65536 bytes read, stopped at the bound of 65536 bytes (does not count)"));

    // The 33 bytes read before the failure have the usual form, so the read error is the only
    // warning expected for group 0. The error is laid over a file that has content, unlike the
    // unreadable file above.
    IdentityReport partial = identity(kId, "");
    partial.files[0].error = EIO;
    const MachineReport r = buildReport(partial, InterfaceWalk());
    EXPECT_EQ(codes(r, 0), std::vector<std::string>{"identity-read-error"});
    EXPECT_EQ(message(r, "identity-read-error"),
              "reading /var/lib/dbus/machine-id failed after 33 bytes (Input/output error); there is no line until the file "
              "reads whole");
    EXPECT_TRUE(has(formatReportText(r), "[identity-read-error]"));
    // The code and its group are checked as neighbours, which ties the number 0 to this warning
    // and not to another one in the list.
    EXPECT_TRUE(has(formatReportJson(r, false), "\"code\":\"identity-read-error\",\"group\":0"));
}

// Pins the numbers and the singular forms that messages build from a report, where a wrong count
// would leave the codes unchanged.
TEST(InspectReport, FiguresInMessages) {
    const MachineReport zero = buildReport(identity("\xff\xff\x01", ""), InterfaceWalk());
    EXPECT_TRUE(has(message(zero, "identity-contributes-nothing"), "(its 3 counted bytes sum to 0)"));
    // A single byte is the low half of a pair, so 01 gives the value 1. It also makes the text say
    // "1 byte read" rather than "1 bytes read".
    const MachineReport one = buildReport(identity("\x01", "x"), InterfaceWalk());
    EXPECT_EQ(one.slots[0], 1);
    EXPECT_TRUE(has(formatReportText(one), "(size 1, 1 byte read, 1 counted;")) << formatReportText(one);
    // The second file has the usual form, so the message is about which file counts and what would
    // change that, not about its content.
    const MachineReport firstEmpty = buildReport(identity("", kId), InterfaceWalk());
    EXPECT_EQ(message(firstEmpty, "identity-first-unused"),
              "/var/lib/dbus/machine-id is empty, so /etc/machine-id counts; the line changes if the first file gets content");

    // Groups 2 to 9 give eight adapter slots, so nine is the smallest number of qualifying records
    // that raises the warning. The message gives the number that qualify, not the number left
    // over.
    std::vector<InterfaceRecord> nine;
    for (int n = 0; n < 9; ++n) nine.push_back(adapter(n));
    EXPECT_TRUE(has(message(buildReport(identity(kId, ""), walkOf(nine)), "more-than-eight-records"), "9 records qualify"));
}

// Sets each warning beside its nearest harmless neighbour, so that a test that is too wide or too
// narrow fails on one side.
TEST(InspectReport, InterfaceWarningThresholds) {
    struct Case {
        const char* name;
        InterfaceRecord rec;
        std::vector<std::string> codes;  // of group 2
    };
    // The locally administered bit is 0x02 of the first byte: 02 raises the warning, and fd, which
    // has every bit but that one, does not. An address is zero only when all six bytes are. Names
    // are matched without their label, so docker0:1 is treated as docker0, and bond0 is not taken
    // for a virtual name though it starts with the same letter as br0.
    const Case cases[] = {
        {"all-zero address", record("eth0", "192.0.2.1", {0, 0, 0, 0, 0, 0}), {"zero-hardware-address"}},
        {"one bit set is not zero", record("eth0", "192.0.2.1", {0, 0, 0, 0, 0, 1}), {}},
        {"locally administered", record("eth0", "192.0.2.1", {0x02, 0, 0, 0, 0, 1}), {"locally-administered-address"}},
        {"every other bit of the first byte", record("eth0", "192.0.2.1", {0xfd, 0, 0, 0, 0, 1}), {}},
        {"a virtual name", record("br0", "192.0.2.1", {0x00, 0x16, 0x3e, 0, 0, 1}), {"virtual-interface"}},
        {"a veth name", record("veth1a2b", "192.0.2.1", {0x00, 0x16, 0x3e, 0, 0, 1}), {"virtual-interface"}},
        {"an ordinary name", record("bond0", "192.0.2.1", {0x00, 0x16, 0x3e, 0, 0, 1}), {}},
        {"a virtual name with a label", record("docker0:1", "192.0.2.1", {0x00, 0x16, 0x3e, 0, 0, 1}), {"virtual-interface"}},
    };
    for (const Case& c : cases) {
        // A lone record lands in the first adapter slot, which is why each case is read from group
        // 2.
        EXPECT_EQ(codes(buildReport(identity(kId, ""), walkOf({c.rec})), 2), c.codes) << c.name;
    }
    // Uses the third case by position; inserting a case before it would change the address the
    // message below expects.
    const MachineReport local = buildReport(identity(kId, ""), walkOf({cases[2].rec}));
    EXPECT_EQ(message(local, "locally-administered-address"),
              "eth0 (group 2) has a locally administered hardware address 02:00:00:00:00:01, often random or virtual");
}

// Several records of one device share a single warning, placed on the first group the device
// holds, and the message lists the rest.
TEST(InspectReport, OneWarningPerDeviceWithItsGroups) {
    const InterfaceRecord eth = record("eth0", "192.0.2.1", {0x02, 0x1b, 0x21, 0x12, 0x34, 0x56});
    // First byte 02 marks the address as locally administered, so the device raises two warnings
    // and both can be checked for grouping.
    InterfaceRecord label = eth;
    // A label after the colon does not make a new device: eth0:1 counts with eth0.
    label.name = "eth0:1";
    InterfaceRecord second = eth;
    second.ipv4 = "192.0.2.3";
    // adapter(0) takes group 2, so the three records of eth0 take groups 3, 4 and 5, and
    // adapter(1) takes group 6. Starting past group 2 shows that the warning follows the device's
    // own first group.
    const MachineReport r = buildReport(identity(kId, ""), walkOf({adapter(0), eth, label, second, adapter(1)}));
    EXPECT_EQ(codes(r, 3), (std::vector<std::string>{"locally-administered-address", "interface-several-slots"}));
    // Groups 4 and 5 stay without warnings, because their share was already said on group 3.
    EXPECT_EQ(codes(r, 4), std::vector<std::string>{});
    EXPECT_EQ(codes(r, 5), std::vector<std::string>{});
    EXPECT_EQ(message(r, "interface-several-slots"),
              "eth0 holds groups 3, 4 and 5, one per IPv4 address; adding or removing an address moves the groups after it");
    EXPECT_TRUE(has(message(r, "locally-administered-address"), "eth0 (groups 3, 4 and 5) has"));
    // Devices whose names share a beginning are different devices.
    const MachineReport apart = buildReport(identity(kId, ""), walkOf({adapter(0), record("en01", "192.0.2.1", {0, 1, 2, 3, 4, 5})}));
    EXPECT_EQ(codes(apart, 2), std::vector<std::string>{});
    // An address given as {} is all zeros. Two such records of one device give one message that
    // names both groups.
    const MachineReport zeros = buildReport(identity(kId, ""), walkOf({record("lo", "127.0.0.1", {}), record("lo:1", "127.0.0.2", {})}));
    EXPECT_EQ(message(zeros, "zero-hardware-address"), "lo has an all-zero hardware address; groups 2 and 3 depend only on their slots");
}

// Mixes failed and qualifying records so that positions in the walk and group numbers drift apart,
// then fills the last slot and goes one past it.
TEST(InspectReport, FailedRecordsEightSlotsAndTheLastGroup) {
    // The failures sit at positions 1 and 3. Qualifying records are then at 0, 2 and 4 to 9, which
    // fills groups 2 to 9, and position 10 is left without a slot.
    std::vector<InterfaceRecord> recs = {adapter(0), failedRecord("eth9", "SIOCGIFHWADDR", ENODEV), adapter(1),
                                         failedRecord("eth8", "SIOCGIFFLAGS", EPERM)};
    for (int n = 2; n < 7; ++n) recs.push_back(adapter(n));
    recs.push_back(record("tun9", "192.0.2.9", {}));  // the eighth qualifying record: group 9
    recs.push_back(adapter(7));
    const MachineReport r = buildReport(identity(kId, ""), walkOf(recs));
    EXPECT_EQ(r.sources[2].record, 0);
    EXPECT_EQ(r.sources[3].record, 2);  // the failed record takes no slot
    // Group and position are equal here by arithmetic alone: the two groups before the adapters
    // are balanced by the two failed records.
    EXPECT_EQ(r.sources[9].record, 9);
    EXPECT_EQ(r.assignment.pastLastSlot, std::vector<int>{10});
    // The warnings of group 9 show that the last slot is inspected like the others: tun9 has an
    // all-zero address and a virtual name.
    EXPECT_EQ(codes(r, 9), (std::vector<std::string>{"zero-hardware-address", "virtual-interface"}));
    // Group -1 stands for warnings that belong to no group. Each failed record has its own, and
    // the one about too many records follows them.
    EXPECT_EQ(codes(r, -1), (std::vector<std::string>{"request-failed", "request-failed", "more-than-eight-records"}));
    EXPECT_EQ(message(r, "request-failed"),
              "eth9 192.0.2.99 takes no group: SIOCGIFHWADDR failed (No such device); the line changes when the request succeeds again");
    const std::string text = formatReportText(r);
    EXPECT_TRUE(has(text, "eth9 192.0.2.99: SIOCGIFHWADDR failed: No such device")) << text;
    EXPECT_TRUE(has(text, "en7 198.51.100.1 00:11:22:33:44:08: past the eighth adapter slot")) << text;
    // The list of records without a group puts those past the eighth slot first and the failed
    // ones after, so record 10 comes before records 1 and 3. A reader of the JSON must not expect
    // walk order there.
    const std::string json = formatReportJson(r, false);
    EXPECT_TRUE(has(json, "\"unslotted_records\":[{\"record\":10,\"reason\":\"past-eighth-slot\"},{\"record\":1,\"reason\":\"request-failed\"},"
                          "{\"record\":3,\"reason\":\"request-failed\"}]"));
    EXPECT_TRUE(has(json, "{\"interface\":\"eth8\",\"device\":\"eth8\",\"ipv4\":\"192.0.2.99\",\"hardware_address\":null,\"flags\":null,"
                          "\"group\":null,\"index\":null,\"failed_request\":\"SIOCGIFFLAGS\",\"error\":\"Operation not permitted\","
                          "\"kernel\":{\"virtual\":false,\"virtual_by\":\"name\",\"address_assign_type\":null,\"permanent_address\":null,\"permanent_address_reported\":null,\"wireless\":null,"
        "\"device_unknown\":\"sysfs is not mounted\",\"address_permanent\":null,\"valid_lifetime\":null,\"valid_forever\":null,\"address_unknown\":\"not asked\"}}"));
}

// The failed record comes first in the walk, yet its warning must come after those of the groups,
// so the order cannot simply be the order in which records are met.
TEST(InspectReport, WarningsOrderedByGroupThoseOfNoGroupLast) {
    std::vector<InterfaceRecord> recs = {failedRecord("eth9", "SIOCGIFHWADDR", ENODEV), record("br0", "192.0.2.1", {}),
                                         record("eth0", "192.0.2.2", {0x02, 0, 0, 0, 0, 1})};
    for (int n = 0; n < 7; ++n) recs.push_back(adapter(n));
    // The empty first file and the unusual text x give two warnings for group 0. The zero address
    // and the virtual name of br0 give two for group 2, and the local address of eth0 gives one
    // for group 3. The failed request and the nine qualifying records give the last two, of no
    // group.
    const MachineReport r = buildReport(identity("", "x"), walkOf(recs));
    std::vector<int> groups;
    for (const auto& w : r.warnings) groups.push_back(w.group);
    EXPECT_EQ(groups, (std::vector<int>{0, 0, 2, 2, 3, -1, -1}));
    EXPECT_EQ(r.warnings.back().code, "more-than-eight-records");
}

// Separates a list that could not be had, by socket or by request, from one that was had but may
// be incomplete.
TEST(InspectReport, UnavailableAndTruncatedLists) {
    // The two errors are kept in different fields, and the JSON must fill one and leave the other
    // null, so that a reader can tell which step failed.
    InterfaceWalk noSocket;
    noSocket.socketError = EMFILE;
    InterfaceWalk refused;
    refused.listError = EINVAL;
    const MachineReport a = buildReport(identity(kId, ""), noSocket);
    const MachineReport b = buildReport(identity(kId, ""), refused);
    EXPECT_EQ(message(a, "interfaces-unavailable"), "no socket for the interface list: Too many open files");
    EXPECT_EQ(message(b, "interfaces-unavailable"), "the kernel refused the interface list: Invalid argument");
    EXPECT_TRUE(has(formatReportJson(a, false), "\"socket_error\":\"Too many open files\",\"list_error\":null"));
    EXPECT_TRUE(has(formatReportJson(b, false), "\"socket_error\":null,\"list_error\":\"Invalid argument\""));
    EXPECT_TRUE(has(formatReportText(a), "[interfaces-unavailable]"));

    // A record takes 40 bytes of the list, as the worked example's 80 bytes for two records show,
    // so 128 records fill the 5120 bytes exactly.
    std::vector<InterfaceRecord> full;
    for (int n = 0; n < 128; ++n) full.push_back(adapter(n));
    const InterfaceWalk walk = walkOf(full);
    // The cases below depend on a buffer that is exactly full. Should the record size or the
    // buffer size change, this stops the test before they mislead.
    ASSERT_EQ(walk.listBytes, kInterfaceListBytes);
    struct Case {
        int listed;
        bool warned;
    };
    // A full buffer alone does not decide it. A kernel count of 129 or more proves that records
    // are missing, 128 proves that none are, and -1, no count known, leaves the doubt and so
    // warns.
    for (const Case c : {Case{200, true}, Case{129, true}, Case{128, false}, Case{-1, true}}) {
        const MachineReport r = buildReport(identity(kId, ""), walk, c.listed);
        // Taking the front is valid in every case because 128 ordinary adapters also raise the
        // warning about more than eight records. The truncation warning must stand before that
        // one.
        EXPECT_EQ(codes(r, -1).front() == "interface-list-truncated", c.warned) << c.listed;
        EXPECT_EQ(has(formatReportJson(r, false), "\"truncated\":true"), c.warned);
    }
    const MachineReport r = buildReport(identity(kId, ""), walk, 200);
    EXPECT_EQ(message(r, "interface-list-truncated"),
              "the kernel lists 200 records but only the first 128 fit the 5120-byte buffer the line is made from; "
              "the records past it take no group and are not shown");
    EXPECT_TRUE(has(formatReportText(r), "interface list: 128 records of the kernel's 200 (the 5120-byte buffer is full)"));
    EXPECT_TRUE(has(formatReportJson(r, false), "\"list_bytes\":5120,\"truncated\":true,\"listed_records\":200"));
    // 127 records take 5080 bytes and leave room for one more, so the list counts as complete even
    // though no kernel count is given.
    full.pop_back();
    EXPECT_EQ(codes(buildReport(identity(kId, ""), walkOf(full)), -1), std::vector<std::string>{"more-than-eight-records"});
}

// A value equal to the slot's index yields the same four characters as an empty slot, so such an
// adapter is real but leaves no trace in the line. It needs a warning of its own and is no
// evidence.
TEST(InspectReport, SlotEqualToItsIndexRendersAsTheIndex) {
    // 01:00:02:00:00:00 sums to 3, the index of the slot it lands in.
    const MachineReport r = buildReport(identity(kId, ""), walkOf({adapter(0), record("eth1", "192.0.2.1", {0x01, 0, 0x02, 0, 0, 0})}));
    EXPECT_EQ(r.groups[3], "hhrm");
    EXPECT_EQ(codes(r, 3), std::vector<std::string>{"slot-equals-index"});
    EXPECT_TRUE(has(formatReportJson(r, false), "{\"index\":3,\"group\":\"hhrm\",\"value\":\"0003\",\"renders_as_index\":true,\"evidence\":false,"));
    // The last group too: 01:00:08:00:00:00 sums to 9.
    std::vector<InterfaceRecord> eight;
    // Seven adapters take groups 2 to 8, which leaves group 9 for the record whose address sums to
    // 0x0001 + 0x0008 = 9.
    for (int n = 0; n < 7; ++n) eight.push_back(adapter(n));
    eight.push_back(record("eth9", "192.0.2.9", {0x01, 0, 0x08, 0, 0, 0}));
    const MachineReport last = buildReport(identity(kId, ""), walkOf(eight));
    EXPECT_EQ(last.groups[9], "ol3x");
    EXPECT_EQ(codes(last, 9), std::vector<std::string>{"slot-equals-index"});
    // One more than the index, 0x0001 + 0x0003 = 4, must raise nothing. It shows that the value is
    // compared with its own slot and not merely found to be small.
    const MachineReport below = buildReport(identity(kId, ""), walkOf({adapter(0), record("eth1", "192.0.2.1", {0x01, 0, 0x03, 0, 0, 0})}));
    EXPECT_EQ(codes(below, 3), std::vector<std::string>{});
    EXPECT_TRUE(has(formatReportJson(below, false), "\"value\":\"0004\",\"renders_as_index\":false,"));
}

TEST(InspectJson, EveryFieldOfTheWorkedExample) {
    // The second file differs so that the list of warnings has an entry to check, while the line
    // stays that of the worked example because the first file counts.
    IdentityReport id = identity(kId, kOtherId);
    const std::string j = formatReportJson(buildReport(id, workedWalk()), false);
    // Each string is searched for on its own, so a fragment fixes the order of the fields inside
    // it but not the place of one fragment relative to another. Evidence holds just the groups
    // that do not render as their index: lo takes group 2 with value 0 and is left out.
    const char* const expected[] = {
        "{\"line\":\"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\",\"evidence\":[\"identity:6eWH\",\"adapter:W2iu\"],"
        "\"identifies_nothing\":false,\"groups\":[",
        "{\"index\":0,\"group\":\"6eWH\",\"value\":\"6e5a\",\"renders_as_index\":false,\"evidence\":true,\"source\":\"identity-file\","
        "\"path\":\"/var/lib/dbus/machine-id\",\"second_file_consulted\":false}",
        "{\"index\":1,\"group\":\"Cajc\",\"value\":\"0000\",\"renders_as_index\":true,\"evidence\":false,\"source\":\"volume\"}",
        "{\"index\":2,\"group\":\"qQip\",\"value\":\"0000\",\"renders_as_index\":true,\"evidence\":false,\"source\":\"interface\",\"record\":0,"
        "\"interface\":\"lo\",\"ipv4\":\"127.0.0.1\",\"hardware_address\":\"00:00:00:00:00:00\"}",
        "{\"index\":3,\"group\":\"W2iu\",\"value\":\"b478\",\"renders_as_index\":false,\"evidence\":true,\"source\":\"interface\",\"record\":1,"
        "\"interface\":\"eth0\",\"ipv4\":\"192.0.2.10\",\"hardware_address\":\"00:1a:2b:3c:4d:5e\"}",
        "{\"index\":4,\"group\":\"NEX+\",\"value\":\"0000\",\"renders_as_index\":true,\"evidence\":false,\"source\":\"empty\"}",
        "{\"index\":9,\"group\":\"ol3x\",\"value\":\"0000\",\"renders_as_index\":true,\"evidence\":false,\"source\":\"empty\"}]",
        "\"identity_files\":[{\"path\":\"/var/lib/dbus/machine-id\",\"opened\":true,\"error\":null,\"size\":33,\"bytes_read\":33,"
        "\"bytes_counted\":32,\"stopped_at_bound\":false,\"value\":\"6e5a\"},{\"path\":\"/etc/machine-id\",",
        "\"interface_list\":{\"socket_error\":null,\"list_error\":null,\"list_bytes\":80,\"truncated\":false,\"listed_records\":null,"
        "\"records\":[{\"interface\":\"lo\",\"device\":\"lo\",\"ipv4\":\"127.0.0.1\",\"hardware_address\":\"00:00:00:00:00:00\","
        "\"flags\":\"0000\",\"group\":2,\"index\":2,\"failed_request\":null,\"error\":null,"
        "\"kernel\":{\"virtual\":false,\"virtual_by\":\"name\",\"address_assign_type\":null,\"permanent_address\":null,\"permanent_address_reported\":null,\"wireless\":null,"
        "\"device_unknown\":\"sysfs is not mounted\",\"address_permanent\":null,\"valid_lifetime\":null,\"valid_forever\":null,\"address_unknown\":\"not asked\"}},{\"interface\":\"eth0\",",
        "\"group\":3,\"index\":3,\"failed_request\":null,\"error\":null,"
        "\"kernel\":{\"virtual\":false,\"virtual_by\":\"name\",\"address_assign_type\":null,\"permanent_address\":null,\"permanent_address_reported\":null,\"wireless\":null,"
        "\"device_unknown\":\"sysfs is not mounted\",\"address_permanent\":null,\"valid_lifetime\":null,\"valid_forever\":null,\"address_unknown\":\"not asked\"}}],\"sysfs_mounted\":false},"
        "\"unslotted_records\":[],\"environment\":{\"root\":null,\"container\":{\"value\":null,\"kind\":null,\"how\":\"\",\"detail\":null},",
        "\"first_boot\":{\"value\":null,\"kind\":null,\"how\":\"\",\"detail\":null}},\"warnings\":[",
        "{\"code\":\"identity-files-disagree\",\"group\":0,\"index\":0,\"message\":\"/var/lib/dbus/machine-id and /etc/machine-id differ; only the first counts\"}",
    };
    for (const char* e : expected) EXPECT_TRUE(has(j, e)) << e << "\nin\n" << j;
    // Pretty: one field a line, and the same content.
    const std::string pretty = formatReportJson(buildReport(id, workedWalk()), true);
    // Spans the first lines in one piece, which fixes the two-space indent and the line feeds as
    // well as the content.
    EXPECT_TRUE(has(pretty, "{\n  \"line\": \"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\",\n  \"evidence\": [\n    \"identity:6eWH\",\n"));
    EXPECT_TRUE(has(pretty, "\n  \"groups\": [\n    {\n      \"index\": 0,\n"));
    // The compact form has one line feed in all, which lets several reports be joined and read
    // back one a line, as the name test below does.
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 1);
}

// Parses each line of reports, one JSON report a line, with Python's json
// module and gives back, as hexadecimal, the bytes of the first record's
// interface name of each, taking \udc80-\udcff as the bytes they stand for.
std::vector<std::string> nameBytesByPython(const std::string& reports) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/inspect_json_XXXXXX";
    const int fd = mkstemp(path);
    // The failure comes back as an entry of the list, so the caller's comparison fails and prints
    // the reason.
    if (fd < 0) return {"mkstemp failed"};
    FILE* f = fdopen(fd, "w");
    fputs(reports.c_str(), f);
    fclose(f);
    // The script stands in single quotes for the shell and uses double quotes inside. The line
    // feed after the import is needed, as Python accepts no for statement after a semicolon.
    // Errors are joined to the output, so a report that does not parse appears in the failed
    // comparison.
    const std::string command = std::string(MACHINEID_PYTHON) +
                                " -c 'import json,sys\nfor l in open(sys.argv[1], encoding=\"utf-8\"):"
                                " print(json.loads(l)[\"interface_list\"][\"records\"][0][\"interface\"].encode(\"utf-8\",\"surrogateescape\").hex())' " +
                                path + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    // Starts with one empty string, the line being filled. Each line feed opens the next one.
    std::vector<std::string> out(1);
    // c is an int so that EOF stays distinct from the byte ff. When popen fails, the loop ends at
    // once and the list comes back empty.
    for (int c; p && (c = fgetc(p)) != EOF;) {
        if (c == '\n') {
            out.emplace_back();
        } else {
            out.back() += static_cast<char>(c);
        }
    }
    if (p) pclose(p);
    unlink(path);
    // The line feed after the last result leaves an empty entry behind, which has to go for the
    // lengths to match.
    if (out.back().empty()) out.pop_back();
    return out;
}

// Sends each name through the JSON writer and an independent parser and expects the same bytes
// back. Names that all come back exact cannot have been written alike.
TEST(InspectJson, NamesOfAnyBytesParseAndStayDistinct) {
    std::vector<std::string> names;
    // Puts each byte value between two letters, the NUL byte included: the name is built by
    // appending a char, so a zero does not end it.
    for (int b = 0; b < 256; ++b) names.push_back(std::string("n") + static_cast<char>(b) + "e");
    names.push_back("caf\xc3\xa9");               // valid UTF-8
    names.push_back("caf\xe9");                   // Latin-1, not UTF-8
    names.push_back("\xf0\x9f\x98\x80\xed\xa0\x80");  // a 4-byte character, then an encoded surrogate
    names.push_back("\xc0\xaf\xe0\x80\xaf\xf4\x90\x80\x80");  // overlong forms and one above U+10FFFF
    names.push_back("\xc3");                      // a sequence cut short
    std::string reports;
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        // One report for each name, joined without a separator because the compact form brings its
        // own line feed.
        reports += formatReportJson(buildReport(identity(kId, ""), walkOf({record(name, "192.0.2.1", {0, 1, 2, 3, 4, 5})})), false);
        expected.push_back(oracle::hex(name));
    }
    // A single comparison of the whole lists, so a lost or split line fails it as well as a wrong
    // name.
    EXPECT_EQ(nameBytesByPython(reports), expected);
    // Valid UTF-8 passes through as the same characters.
    EXPECT_EQ(jsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    // A byte that is not part of valid UTF-8 becomes the lone surrogate 0xdc00 plus the byte, here
    // dc00 + e9 = dce9. This is the range that Python's surrogateescape turns back into bytes.
    EXPECT_EQ(jsonString("caf\xe9"), "\"caf\\udce9\"");
    // DEL is escaped too, although JSON would allow it unescaped. Quote and backslash have short
    // escapes, and other control characters the four-digit form.
    EXPECT_EQ(jsonString("a\"b\\c\n\x7f"), "\"a\\\"b\\\\c\\u000a\\u007f\"");
}

TEST(InspectText, EscapingKeepsDistinctNamesDistinct) {
    // Shows a name as the text report prints it. The fragments below go on to the address, so an
    // escape that dropped or added bytes at the end of the name would not match.
    auto shown = [](const std::string& name) {
        return formatReportText(buildReport(identity(kId, ""), walkOf({record(name, "192.0.2.1", {0, 1, 2, 3, 4, 5})})));
    };
    // The literal is split because a hexadecimal escape in C++ takes as many digits as follow:
    // unsplit, the b would become part of the escape.
    EXPECT_TRUE(has(shown("a\x1b" "b"), "a\\x1bb 192.0.2.1"));
    // This name holds a real backslash and the characters x1bb. Doubling the backslash keeps it
    // apart from the name before, whose escape byte is printed in the same letters.
    EXPECT_TRUE(has(shown("a\\x1bb"), "a\\\\x1bb 192.0.2.1"));
    // Valid UTF-8 of printable characters stays; any other byte is escaped.
    EXPECT_TRUE(has(shown("caf\xc3\xa9"), "caf\xc3\xa9 192.0.2.1"));
    // Characters of three and four bytes pass unchanged, so the length of a sequence alone is no
    // reason to escape it.
    EXPECT_TRUE(has(shown("\xe2\x82\xac\xf0\x9f\x98\x80"), "\xe2\x82\xac\xf0\x9f\x98\x80 192.0.2.1"));
    EXPECT_TRUE(has(shown("caf\xe9"), "caf\\xe9 192.0.2.1"));                  // Latin-1, not UTF-8
    EXPECT_TRUE(has(shown("a\xc0\xa9"), "a\\xc0\\xa9 192.0.2.1"));             // an overlong form
    EXPECT_TRUE(has(shown("a\xc2\x85"), "a\\xc2\\x85 192.0.2.1"));             // a C1 control
    EXPECT_TRUE(has(shown("a\xed\xa0\x80"), "a\\xed\\xa0\\x80 192.0.2.1"));    // a surrogate
    EXPECT_TRUE(has(shown("a\xe2\x82"), "a\\xe2\\x82 192.0.2.1"));             // cut short
    EXPECT_TRUE(has(shown("a\xe2\x80\xa8" "b"), "a\\xe2\\x80\\xa8b 192.0.2.1"));   // a line separator
    EXPECT_TRUE(has(shown("a\xe2\x80\xae" "b"), "a\\xe2\\x80\\xaeb 192.0.2.1"));   // a right-to-left override
    EXPECT_TRUE(has(shown("a\x7f" "b"), "a\\x7fb 192.0.2.1"));  // DEL is no printable character
    EXPECT_TRUE(has(shown("a~b"), "a~b 192.0.2.1"));
    EXPECT_NE(shown("a\x1b" "b"), shown("a\\x1bb"));
}

TEST(InspectText, EveryViewEscapesNamesAlike) {
    // A locally administered address raises a warning that names the device.
    const MachineReport r = buildReport(identity(kId, ""), walkOf({record("t\x1b[31m", "192.0.2.1", {0x02, 1, 2, 3, 4, 5})}));
    const std::string check = formatCheckText(checkReport(r));
    const std::string text = formatReportText(r);
    // Both views are held to the same sentence, so a change in the escaping or wording of one
    // alone fails here.
    for (const std::string& view : {check, text}) {
        EXPECT_EQ(view.find('\x1b'), std::string::npos) << view;
        EXPECT_TRUE(has(view, "t\\x1b[31m (group 2) has a locally administered hardware address")) << view;
    }
    // The report names the group once.
    EXPECT_FALSE(has(text, "group 2: t")) << text;
    EXPECT_TRUE(has(text, "the volume value, always 0 on this platform (renders as its index)")) << text;
}

// Checks whole rows by including the line feeds on both sides, so that a stray note or a missing
// row is noticed.
TEST(InspectText, RowsAndCounts) {
    // No record at all: every adapter row is empty, the count is plural.
    const std::string none = formatReportText(buildReport(identity(kId, ""), walkOf({})));
    EXPECT_TRUE(has(none, "\n2      qQip  0000   empty\n")) << none;
    EXPECT_TRUE(has(none, "\n9      ol3x  0000   empty\n")) << none;
    EXPECT_TRUE(has(none, "interface list: 0 records\n")) << none;
    EXPECT_TRUE(has(none, "records without a group: none\n"));
    const std::string one = formatReportText(buildReport(identity(kId, ""), walkOf({adapter(0)})));
    EXPECT_TRUE(has(one, "interface list: 1 record\n")) << one;
    // With one adapter in group 2, the next slot is empty: it shows hhrm, the group for index 3,
    // with the value 0000.
    EXPECT_TRUE(has(one, "\n3      hhrm  0000   empty\n")) << one;
    // A record of an all-zero address renders as its index, and says so.
    const std::string lo = formatReportText(buildReport(identity(kId, ""), walkOf({record("lo", "127.0.0.1", {})})));
    EXPECT_TRUE(has(lo, "\n2      qQip  0000   lo 127.0.0.1 00:00:00:00:00:00 (renders as its index)\n")) << lo;
}

// Reads the real host, so it needs an identity and interfaces that stay the same while it runs.
TEST(InspectReport, ManyReportsOfThisHostLeaveNoDescriptorOpen) {
    // The first report comes before the count, so descriptors that the process opens once and
    // keeps are already part of it.
    const std::string line = inspectMachine("a").line;
    const int before = descriptors::open();
    // The argument alternates and must not alter the line. ASSERT ends the test at the first
    // difference instead of repeating it up to 500 times.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(inspectMachine(i % 2 ? "a" : "").line, line) << i;
    EXPECT_EQ(descriptors::open(), before);
}

// A null flag field means that the flags were not obtained. When the hardware address is the
// request that failed, the flags are still shown, here as 0000, and only the address is null.
TEST(InspectJson, FlagsAreNullOnlyWhenTheirRequestFailed) {
    const MachineReport r = buildReport(identity(kId, ""), walkOf({failedRecord("eth8", "SIOCGIFFLAGS", ENODEV),
                                                                   failedRecord("eth9", "SIOCGIFHWADDR", ENODEV)}));
    const std::string json = formatReportJson(r, false);
    EXPECT_TRUE(has(json, "\"interface\":\"eth8\",\"device\":\"eth8\",\"ipv4\":\"192.0.2.99\",\"hardware_address\":null,\"flags\":null,"))
        << json;
    EXPECT_TRUE(has(json, "\"interface\":\"eth9\",\"device\":\"eth9\",\"ipv4\":\"192.0.2.99\",\"hardware_address\":null,\"flags\":\"0000\","))
        << json;
}

TEST(InspectReport, TheFileThatCountsFeedsGroupZeroAndTheAppLine) {
    // Which file counts comes from the real reader; the app line's group 0
    // from the text of that file alone (groups from the independent model).
    const std::string appId = "com.example.licensing";
    // The optionals keep a missing file apart from an empty one, and text says which content must
    // have reached both lines.
    struct Case {
        const char* name;
        std::optional<std::string> first, second;
        const char* path;  // in the JSON, or null
        bool none;         // identity-none is raised
        std::string text;  // the identity text that counts
    };
    const Case cases[] = {
        {"the first counts although the second has content", kId, kOtherId, "\"/var/lib/dbus/machine-id\"", false, kId},
        {"an empty first falls back to the second", std::string(), kOtherId, "\"/etc/machine-id\"", false, kOtherId},
        {"a missing first falls back to the second", std::nullopt, kOtherId, "\"/etc/machine-id\"", false, kOtherId},
        {"neither yields a byte", std::string(), std::nullopt, "null", true, ""},
        {"neither exists", std::nullopt, std::nullopt, "null", true, ""},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, as identity text fed for one case must not be added to
        // that of the next. The sink refers to it and so must not outlive it.
        AppSpecificId app(appId);
        const IdentitySink sink = [&app](const char* data, size_t len) { app.feedIdentity(data, len); };
        // Reading the files also feeds the sink. Only after this call does the app object have its
        // identity text, so its groups are asked for later.
        const MachineReport r = buildReport(identity(c.first, c.second, &sink), walkOf({}));
        // The source stays identity-file even when no file counts; the null path is what tells a
        // reader so.
        EXPECT_TRUE(has(formatReportJson(r, false), "\"source\":\"identity-file\",\"path\":" + std::string(c.path) + ","))
            << c.name << "\n" << formatReportJson(r, false);
        EXPECT_EQ(!codes(r, 0).empty() && codes(r, 0)[0] == "identity-none", c.none) << c.name;
        // Room for the groups of the full line, which the call below fills from the same slot
        // assignment and walk as the report.
        std::string groups[kSlotCount];
        app.groups(r.assignment, r.walk, groups);
        // Each line begins with the four characters of group 0, so the prefix is all that has to
        // agree. The app identifier goes to the model here and is left out in the next check, so
        // the same text is tested for both kinds of line.
        EXPECT_EQ(groups[0], model::line(c.text, {}, appId).substr(0, 4)) << c.name;
        EXPECT_EQ(r.groups[0], model::line(c.text, {}).substr(0, 4)) << c.name;
    }
}

}  // namespace
