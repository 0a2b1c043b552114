// The inspector's --match over a file of stored lines: each outcome in text
// and JSON with its status, and what chance explains said as such. The
// chance figures are those of the independent model
// (tests/model/reference.py, match_chance).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "enrol_mode.h"
#include "support/store_files.h"

using namespace machineid;
using namespace machineid::testing_stores;

namespace {

TEST(InspectMatch, OutcomesAndTheirStatuses) {
    const std::string store = writeFile("store", "# stored\n" + kWorked + " web-01\n\n" + kNothing + " empty\r\n");
    // match_chance(2, 16, True, 1, 2, 1, 1) = 9.3e-10.
    Matched known = match(kMoved, store);
    EXPECT_EQ(known.status, 0);
    EXPECT_EQ(known.out,
              "the line " + kMoved + " among 2 stored lines\n"
              "outcome: known: row 2 (web-01) is the same host\n"
              "candidates:\n"
              "  row 2 (web-01): " + kWorked + ": the same host, shared 6eWH (identity), W2iu, by chance 1 in 1.1 billion\n");
    // The same pieces by their names in JSON.
    Matched knownJson = match(kMoved, store, true);
    EXPECT_NE(knownJson.out.find("\"line\":\"" + kWorked + "\",\"verdict\":\"same-host\""), std::string::npos) << knownJson.out;
    EXPECT_NE(knownJson.out.find("\"pieces_shared\":2,\"shared\":[\"identity:6eWH\",\"adapter:W2iu\"],"), std::string::npos)
        << knownJson.out;
    Matched fresh = match("ZZZZ-Cajc-qQip-YYYY-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", store, true);
    EXPECT_EQ(fresh.status, 1);
    EXPECT_NE(fresh.out.find("\"outcome\":\"new\",\"possibly\":null,\"chance_bound\":0.01,\"identifies_nothing\":false"),
              std::string::npos) << fresh.out;
    // The line of every host without identity file and adapters is never
    // the stored one that is like it.
    Matched nothing = match(kNothing, store);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.out.find("outcome: new: the line identifies nothing"), std::string::npos) << nothing.out;
    // An app line without its app ID is refused, never "new".
    Matched app = match("6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", store, true);
    EXPECT_EQ(app.status, 2);
    EXPECT_NE(app.out.find("{\"error\":\"the line is an app-specific line (or not from this tool on Linux): give its app "
                           "ID to match it\",\"status\":2}"),
              std::string::npos) << app.out;
    // Nor is a store of app lines matched without their app ID.
    const std::string apps = writeFile("apps", kWorked + "\n6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x licence-7\n");
    Matched appStore = match(kMoved, apps, true);
    EXPECT_EQ(appStore.status, 2);
    EXPECT_EQ(appStore.out, "{\"error\":\"" + apps + ": row 2: an app-specific line (or not from this tool on Linux): give the app ID "
                            "of the store's lines with --app-specific=ID\",\"status\":2}\n");
    unlink(apps.c_str());
    // One host stored twice is known, with its rows the newest first; two
    // hosts of one identity that each share a card with it are ambiguous.
    const std::string twice = writeFile("twice", kWorked + " a\n" + kWorked + " b\n");
    Matched again = match(kMoved, twice);
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("outcome: known: row 2 (b) is the same host, stored 2 times: rows 2 and 1\n"), std::string::npos) << again.out;
    const std::string two = writeFile("two", kWorked + " a\n6eWH-Cajc-qQip-oOwa-BBBB-z1dJ-XmmV-lS9O-G86f-ol3x b\n");
    Matched ambiguous = match(kMoved, two);
    EXPECT_EQ(ambiguous.status, 3);
    EXPECT_NE(ambiguous.out.find("outcome: ambiguous: 2 stored hosts are the same host: row 1 (a) and row 2 (b)"), std::string::npos)
        << ambiguous.out;
    unlink(two.c_str());
    unlink(store.c_str());
    unlink(twice.c_str());
}

// In a store of 10,000 lines, an identity shared alone is as much as 8 in
// 10 new hosts share by chance (0.8289, the model of
// tests/fleet/chance_fleet.py: 6eWH alone 0.30, each of its two adapters
// 0.26): no clone, but said to be a possible one; shared by 300 stored
// hosts, each its own card, it is a clone family that chance never gives.
TEST(InspectMatch, WhatChanceExplainsIsPossibleOnly) {
    const std::string other = "XXXX-Cajc-qQip-YYYY-ZZZZ-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    std::string rows;
    for (int i = 0; i < 9999; ++i) rows += other + "\n";
    const std::string lone = writeFile("lone", rows + clone + " vm-7\n");
    const Matched possible = match(kMoved, lone);
    EXPECT_EQ(possible.status, 1);
    EXPECT_NE(possible.out.find("outcome: new: possibly a clone of row 10000 (vm-7): 8 in 10 new hosts share as much with a store "
                                "of this size by chance (here an identity value with some stored line)\n"),
              std::string::npos) << possible.out;
    EXPECT_NE(possible.out.find(", by chance 8 in 10 (explained by chance)\n"), std::string::npos) << possible.out;
    const Matched json = match(kMoved, lone, true);
    EXPECT_NE(json.out.find("\"outcome\":\"new\",\"possibly\":\"clone-of\""), std::string::npos) << json.out.substr(0, 300);
    EXPECT_NE(json.out.find("\"supports\":\"clone-of\",\"chance\":0.8288"), std::string::npos);
    EXPECT_NE(json.out.find("\"family\":1,\"explained_by_chance\":true"), std::string::npos);
    std::string family = rows.substr(0, (other.size() + 1) * 9700);
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 300; ++i) family += clone.substr(0, 15) + "C" + digits[i / 64] + digits[i % 64] + "w" + clone.substr(19) + "\n";
    const std::string golden = writeFile("golden", family);
    const Matched clones = match(kMoved, golden);
    EXPECT_EQ(clones.status, 3);
    EXPECT_NE(clones.out.find("outcome: clone of row 9701: the identity was kept but every adapter changed: a cloned image on new "
                              "hardware, or adapters replaced (one of 300 stored lines that share it)\n"),
              std::string::npos) << clones.out.substr(0, 400);
    unlink(lone.c_str());
    unlink(golden.c_str());
}

// Many presented lines against a store read once: one result a line, in
// the file's rows and with its labels, the status the most telling one's,
// and a malformed row of either file an error that names the file and row.
TEST(InspectMatch, ManyLinesAtOnce) {
    const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string store = writeFile("many-store", kWorked + " web-01\n" + kClone + "\n");
    const std::string other = "ZZZZ-Cajc-qQip-YYYY-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const struct {
        const char* name;
        std::string lines;
        int status;
        std::string out;  // its start, in short JSON when json
        bool json;
    } cases[] = {
        {"known and new", "# presented\n" + kMoved + "\tweb 01 today\n\n" + other + "\n", 1,
         "the line " + kMoved + " (presented row 2 (web 01 today)) among 2 stored lines\noutcome: known: row 1 (web-01) is the same "
         "host\n",
         false},
        {"known alone", kMoved + "\n" + kWorked + "\n", 0, "{\"line\":\"" + kMoved + "\",\"presented_row\":1,\"presented_label\":null,", true},
        {"a clone among them", "6eWH-Cajc-qQip-XXXX-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\n" + other + "\n", 3,
         "{\"line\":\"6eWH-Cajc-qQip-XXXX-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\",\"presented_row\":1,", true},
        {"a malformed row", kMoved + "\nabc\n", 2, "{\"line\":\"" + kMoved, true},
    };
    for (const auto& c : cases) {
        const std::string lines = writeFile("many-lines", c.lines);
        MatchRequest r;
        r.store = store;
        r.json = c.json;
        FILE* out = tmpfile();
        FILE* err = tmpfile();
        const int status = matchManyLines(lines, r, out, err);
        const std::string text = captured(out), error = captured(err);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(text.substr(0, c.out.size()), c.out) << c.name << ": " << text;
        if (c.json) {
            // JSON Lines: one object a line, whatever the form asked for.
            size_t objects = 0;
            for (size_t at = 0; (at = text.find("}\n{", at)) != std::string::npos; ++at) ++objects;
            EXPECT_EQ(objects + 1, static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) << c.name << ": " << text;
        }
        if (c.status == 2) {
            const std::string why = lines + ": row 2: the line has 3 characters;";
            EXPECT_EQ(error.find("getmachineid-inspect: " + why), 0u) << error;
            EXPECT_NE(text.find("}\n{\"error\":\"" + why), std::string::npos) << text;
        }
        unlink(lines.c_str());
    }
    unlink(store.c_str());
}

// Nothing to match is an error; a store of no lines is said, and what it
// answers stays "new".
TEST(InspectMatch, NothingToMatchAndEmptyStores) {
    const std::string store = writeFile("some-store", kWorked + " web-01\n");
    const std::string empty = writeFile("empty-store", "# nothing yet\n\n");
    const std::string none = writeFile("no-lines", "# none\n");
    MatchRequest r;
    const struct {
        const char* name;
        bool many;
        std::string presented, store;
        int status;
        std::string err;
    } cases[] = {
        {"no presented lines", true, none, store, 2, "getmachineid-inspect: " + none + ": no lines to match\n"},
        {"an empty store", false, kWorked, empty, 1, "getmachineid-inspect: " + empty + " holds no stored lines\n"},
        {"many against an empty store", true, store, empty, 1, "getmachineid-inspect: " + empty + " holds no stored lines\n"},
        {"a store of lines", false, kWorked, store, 0, ""},
    };
    for (const auto& c : cases) {
        r.store = c.store;
        FILE* out = tmpfile();
        FILE* err = tmpfile();
        const int status = c.many ? matchManyLines(c.presented, r, out, err) : matchStoredLines(c.presented, r, out, err);
        captured(out);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(captured(err), c.err) << c.name;
    }
    for (const std::string& f : {store, empty, none}) unlink(f.c_str());
}

// A malformed line of a file of lines is named by its row in the file,
// wherever it stands (the enrolment takes the lines 1,024 at a time), and
// nothing is written.
TEST(InspectEnrol, AMalformedPresentedLineIsNamedByItsRow) {
    for (const size_t bad : {size_t{3}, size_t{1500}}) {
        std::string rows = "# presented\n\n";
        for (size_t i = 0; i < 1600; ++i) rows += (i == bad ? kWorked.substr(0, 48) : kWorked) + "\n";
        const std::string lines = writeFile("presented", rows);
        const std::string store = tempPath("enrolled");
        EnrolRequest r;
        r.store = store;
        r.lines = lines;
        FILE* out = tmpfile();
        FILE* err = tmpfile();
        EXPECT_EQ(enrolLines(r, out, err), 2);
        captured(out);
        EXPECT_EQ(captured(err), "getmachineid-inspect: " + lines + ": row " + std::to_string(bad + 3) +
                                     ": the line has 48 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n");
        EXPECT_NE(access(store.c_str(), F_OK), 0) << "nothing is written";
        unlink(lines.c_str());
    }
}

TEST(InspectMatch, ChanceInWords) {
    const struct {
        double chance;
        const char* words;
    } cases[] = {
        {0.9, "9 in 10"},        {0.5, "5 in 10"},          {0.1415, "1 in 7"},          {0.0091, "1 in 110"},
        {2.1e-5, "1 in 48,000"}, {2.3e-7, "1 in 4.3 million"}, {9.3e-10, "1 in 1.1 billion"}, {1e-13, "fewer than 1 in a trillion"},
    };
    for (const auto& c : cases) EXPECT_EQ(chanceWords(c.chance), c.words) << c.chance;
}

}  // namespace
