// Files of stored lines: the rows of every kind, malformed ones named by
// their number, and stores that are no plain files, read through the
// inspector's --match.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machineid/store_file.h"
#include "support/store_files.h"

using namespace machineid;
using namespace machineid::testing_stores;

namespace {

TEST(StoreRows, EveryKindOfRow) {
    struct Case {
        std::string row;
        bool ok, blank;
        std::string line, label, error;
    };
    const Case cases[] = {
        {"", true, true, "", "", ""},
        {"   \t ", true, true, "", "", ""},
        {"# a comment", true, true, "", "", ""},
        {"  # an indented comment", true, true, "", "", ""},
        {kWorked, true, false, kWorked, "", ""},
        {kWorked + "\r", true, false, kWorked, "", ""},
        {kWorked + "  web-01 (rack 4)  ", true, false, kWorked, "web-01 (rack 4)", ""},
        {"\t" + kWorked + "\tweb-01\r", true, false, kWorked, "web-01", ""},
        {kWorked + " a\rb", false, false, "", "", "byte 52 is the control character 0x0d (a carriage return"},
        {kWorked + " \x1b[31m", false, false, "", "", "byte 51 is the control character 0x1b"},
        {"nonsense label", true, false, "nonsense", "label", ""},  // the line is checked by its taker
        // The longest row, without its CR LF row end, and one byte more.
        {kWorked + " " + std::string(4046, 'l') + "\r", true, false, kWorked, std::string(4046, 'l'), ""},
        {kWorked + " " + std::string(4047, 'l'), false, false, "", "", "longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        StoreRow row;
        std::string error;
        EXPECT_EQ(parseStoreRow(c.row, &row, &error), c.ok) << c.row;
        if (!c.ok) {
            EXPECT_EQ(error.find(c.error), 0u) << error;
            continue;
        }
        EXPECT_EQ(!row.hasLine, c.blank) << c.row;
        EXPECT_EQ(row.line, c.line) << c.row;
        EXPECT_EQ(row.label, c.label) << c.row;
    }
}

TEST(StoreRows, HostileStoresAreErrorsThatSayWhere) {
    const std::string longRow(100u << 20, 'A');
    struct Case {
        const char* name;
        std::string content;
        std::string err;
    };
    const Case cases[] = {
        {"a malformed line", kWorked + "\n" + kWorked.substr(0, 48) + " short\n",
         "row 2: the line has 48 characters; a machine ID has 49"},
        {"a bad character", kWorked + "\n\n# x\n" + kWorked.substr(0, 47) + "_x\n",
         "row 4: group 9, character 3: '_' is not a Base64 character"},
        {"CR row ends", kWorked + " a\r" + kWorked + " b\r", "row 1: byte 52 is the control character 0x0d"},
        {"a byte of 0", kWorked + "\n" + kWorked + std::string(1, '\0') + "\n", "row 2: holds a byte of 0"},
        {"a 100 MB row", kWorked + "\n" + longRow + "\n", "row 2: longer than 4096 bytes"},
    };
    for (const Case& c : cases) {
        const std::string path = writeFile("hostile", c.content);
        const Matched r = match(kMoved, path);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // The error names the store and the row.
        EXPECT_EQ(r.err.find("getmachineid-inspect: " + path + ": " + c.err), 0u) << c.name << ": " << r.err;
        unlink(path.c_str());
    }
    const Matched dir = match(kMoved, testing::TempDir());
    EXPECT_EQ(dir.status, 2);
    EXPECT_NE(dir.err.find(": is a directory, not a file of stored lines"), std::string::npos) << dir.err;
    const Matched missing = match(kMoved, tempPath("missing"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find(": No such file or directory"), std::string::npos) << missing.err;
    const Matched bad = match("abc", testing::TempDir());
    EXPECT_EQ(bad.err, "getmachineid-inspect: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n");
}

// Every append ends its rows with a line feed, so a last row without one,
// whatever it holds, is what an interrupted append leaves: left out and
// told, never an error that stops every match; a last row that breaks the
// grammar stays an error.
TEST(StoreRows, ATornLastRowIsLeftOutAndTold) {
    const std::string before = "# fleet\n" + kWorked + " web-01\n";
    const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string torn = " without a line feed, a row not yet whole (an append in progress, or one that was interrupted): left out\n";
    const struct {
        const char* name;
        std::string tail;
        int status;  // of --match kMoved: 0 known through row 2
        std::string err;
    } cases[] = {
        {"cut in its line", kClone.substr(0, 17), 0, ": row 3: 17 bytes" + torn},
        {"cut after one byte", "x", 0, ": row 3: 1 byte" + torn},
        {"cut in its label", kClone + " vm-", 0, ": row 3: 53 bytes" + torn},
        {"cut before its line feed", kClone + " vm-01", 0, ": row 3: 55 bytes" + torn},
        {"cut in a comment", "# more", 0, ": row 3: 6 bytes" + torn},
        {"a control character", kClone.substr(0, 10) + "\x01", 2, ": row 3: byte 11 is the control character 0x01"},
    };
    for (const auto& c : cases) {
        const std::string path = writeFile("torn", before + c.tail);
        const Matched r = match(kMoved, path, true);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_EQ(r.err.find("getmachineid-inspect: " + path + c.err), 0u) << c.name << ": " << r.err;
        }
        if (c.status == 0) {
            EXPECT_NE(r.out.find(std::string("\"stored_lines\":") + (c.err.empty() ? "2" : "1")), std::string::npos) << c.name << r.out;
        }
        unlink(path.c_str());
    }
}

TEST(StoreRows, AFifoIsReadAsItComes) {
    const std::string path = tempPath("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Without a writer: an empty store, at once.
    EXPECT_EQ(match(kMoved, path).status, 1);
    // With a writer that is there when the store is opened and writes the
    // rows late: a read end held here lets it open at once, and it says so.
    const int held = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0 || write(ready[1], "x", 1) != 1) _exit(1);
        usleep(200 * 1000);
        const std::string rows = kWorked + " web-01\n";
        _exit(write(fd, rows.data(), rows.size()) < 0 ? 1 : 0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const Matched r = match(kMoved, path);
    close(held);
    close(ready[0]);
    close(ready[1]);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    unlink(path.c_str());
}

TEST(StoreRows, AMillionRows) {
    // Every row but the last shares nothing with the presented line.
    const std::string other = "XXXX-Cajc-qQip-YYYY-ZZZZ-z1dJ-XmmV-lS9O-G86f-ol3x";
    std::string rows;
    rows.reserve(51u * 1000000);
    for (int i = 0; i < 999999; ++i) rows += other + "\n";
    rows += kWorked + " the one\n";
    const std::string path = writeFile("million", rows);
    const Matched r = match(kMoved, path, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"stored_lines\":1000000,\"outcome\":\"known\""), std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("\"row\":1000000,\"label\":\"the one\""), std::string::npos);
    unlink(path.c_str());
}

}  // namespace

namespace {

// A torn last row that a read ends inside, cut by another process and a
// different row appended in its place before the reader reads on: the
// reader must never join the torn row's first bytes with the new row's
// last ones. The cut and the append happen while the reader takes the row
// before the torn one, within its first read.
TEST(StoreRows, ARowCutAndWrittenAgainUnderTheReaderIsNeverJoined) {
    const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string kOther = "L1HR-Cajc-qQip-hhrm-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";
    std::string rows;
    while (rows.size() < 65536 - 200) rows += kWorked + " web\n";
    rows += std::string(65536 - 20 - rows.size() - 1, '#') + "\n";  // the torn row starts 20 bytes before the first read ends
    const uint64_t tornAt = rows.size();
    const std::string path = writeFile("joined", rows + kClone.substr(0, 30));
    std::vector<std::string> lines;
    TornRow torn;
    std::string error;
    const bool ok = readStore(
        path,
        [&](size_t, const StoreRow& row, std::string*) {
            if (row.hasLine) lines.push_back(row.line + "|" + row.label);
            if (!row.hasLine && lines.size() > 1 && truncate(path.c_str(), static_cast<off_t>(tornAt)) == 0) {
                FILE* f = fopen(path.c_str(), "a");
                fputs((kOther + " db\n").c_str(), f);
                fclose(f);
            }
            return true;
        },
        &error, &torn);
    ASSERT_TRUE(ok) << error;
    EXPECT_FALSE(torn.torn);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_EQ(lines.back(), kOther + "|db");
    for (size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], kWorked + "|web") << i;
    unlink(path.c_str());
}

}  // namespace
