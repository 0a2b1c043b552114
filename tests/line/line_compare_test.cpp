// Comparing lines as stories: a host, a change made to it, the two lines
// computed by the independent model, and the classes and the verdict the
// story itself gives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "machineid/line_compare.h"
#include "support/model.h"

using namespace machineid;

namespace {

// Gives compareLines pairs of lines made by the model and checks what it concludes: the class and
// the counterpart of each adapter group on both sides, the verdict and its case, and the note on
// lines of different kinds. A line is built from an identity text and a list of addresses, so the
// expected answer follows from the lists and not from the code under test. The first address of a
// list lands in group 2, the next in group 3, and so on up to group 9. Acceptance rules go one
// step further: parseAcceptRule reads the rule, and ruleHolds applies it to a finished comparison.
const std::string A = "0123456789abcdef0123456789abcdef\n";
const std::string B = "fedcba9876543210fedcba9876543210\n";
#define LO "00:00:00:00:00:00"
#define ETH0 "00:1a:2b:3c:4d:5e"
#define ETH1 "00:1b:21:aa:bb:cc"
#define BR "02:42:ac:11:00:01"
// The digit is made a string and joined to the literal before it: N(1) is "00:16:3e:00:00:01". k
// has to be a single digit, or the last byte would have three.
#define N(k) "00:16:3e:00:00:0" #k

// The classes of a line's adapter groups, by group, with the place of each
// in the other line after a ">" for kept and moved ones: "3>4 moved".
std::map<int, std::string> adapters(const LineComparison& c, int side) {
    std::map<int, std::string> m;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
        const GroupFinding& g = c.groups[side][k];
        // Empty groups are left out, so a map names only groups that hold an adapter. The all-zero
        // address LO is passed over in the same way, in app lines too, which is why no story lists
        // group 2.
        if (g.cls == GroupClass::Empty) continue;
        // A negative place means that the other line has no counterpart, so the class stands
        // alone: place 4 gives "4 moved", while a group found nowhere gives just "added" or
        // "removed".
        m[k] = (g.place >= 0 ? std::to_string(g.place) + " " : std::string()) + className(g.cls);
    }
    return m;
}

// The keys are groups of the line itself and the numbers in the values are groups of the other
// line, so a pair shows up in both maps: {3, "4 moved"} in the first answers {4, "3 moved"} in the
// second. verdictCase is empty where the verdict has no case to tell apart.
struct Story {
    const char* name;
    std::string first, second;
    std::map<int, std::string> firstAdapters, secondAdapters;  // group: "place class"
    const char* verdict;
    const char* verdictCase;
};

TEST(CompareLines, Stories) {
    const std::string appId = "com.example.licensing";
    // Two stories need a closer look. With ETH0 listed twice in the second line, only one of its
    // groups can pair with the single one in the first; that is group 3, and group 4 counts as
    // added. In the ninth-record story, LO, BR and N(1) to N(7) are nine records for eight groups,
    // so N(7) drops out; as the second line is full, nothing tells a removed adapter from one
    // pushed out, and the class says both.
    const Story stories[] = {
        {"a bridge with an address ahead of eth0", model::line(A, {LO, ETH0, ETH1}), model::line(A, {LO, BR, ETH0, ETH1}),
         {{3, "4 moved"}, {4, "5 moved"}}, {{3, "added"}, {4, "3 moved"}, {5, "4 moved"}}, "same-host", ""},
        {"an address removed", model::line(A, {LO, ETH0, ETH1}), model::line(A, {LO, ETH1}),
         {{3, "removed"}, {4, "3 moved"}}, {{3, "4 moved"}}, "same-host", ""},
        {"a second address on one adapter", model::line(A, {LO, ETH0, ETH1}), model::line(A, {LO, ETH0, ETH0, ETH1}),
         {{3, "3 kept"}, {4, "5 moved"}}, {{3, "3 kept"}, {4, "added"}, {5, "4 moved"}}, "same-host", ""},
        {"a ninth record pushes the last one out", model::line(A, {LO, N(1), N(2), N(3), N(4), N(5), N(6), N(7)}),
         model::line(A, {LO, BR, N(1), N(2), N(3), N(4), N(5), N(6), N(7)}),
         {{3, "4 moved"}, {4, "5 moved"}, {5, "6 moved"}, {6, "7 moved"}, {7, "8 moved"}, {8, "9 moved"}, {9, "removed-or-pushed-out"}},
         {{3, "added"}, {4, "3 moved"}, {5, "4 moved"}, {6, "5 moved"}, {7, "6 moved"}, {8, "7 moved"}, {9, "8 moved"}}, "same-host", ""},
        {"the last adapter removed from a line with room", model::line(A, {LO, ETH0, ETH1}), model::line(A, {LO, ETH0}),
         {{3, "3 kept"}, {4, "removed"}}, {{3, "3 kept"}}, "same-host", ""},
        {"the identity file replaced", model::line(A, {LO, ETH0}), model::line(B, {LO, ETH0}), {{3, "3 kept"}}, {{3, "3 kept"}},
         "uncertain", "identity-changed-adapters-kept"},
        {"the adapters replaced", model::line(A, {LO, ETH0, ETH1}), model::line(A, {LO, N(1), N(2)}),
         {{3, "removed"}, {4, "removed"}}, {{3, "added"}, {4, "added"}}, "uncertain", "identity-kept-adapters-changed"},
        {"another host", model::line(A, {LO, ETH0}), model::line(B, {LO, N(1)}), {{3, "removed"}}, {{3, "added"}}, "different-host", ""},
        {"a host without adapters, its identity kept", model::line(A, {LO}), model::line(A, {LO, ETH0}), {}, {{3, "added"}}, "same-host", ""},
        {"a host without adapters, its identity changed", model::line(A, {}), model::line(B, {}), {}, {}, "different-host", ""},
        {"app lines: a bridge ahead of eth0", model::line(A, {LO, ETH0, ETH1}, appId), model::line(A, {LO, BR, ETH0, ETH1}, appId),
         {{3, "4 moved"}, {4, "5 moved"}}, {{3, "added"}, {4, "3 moved"}, {5, "4 moved"}}, "same-host", ""},
        {"app lines: another host shares only the loopback", model::line(A, {LO, ETH0}, appId), model::line(B, {LO, N(1)}, appId),
         {{3, "removed"}}, {{3, "added"}}, "different-host", ""},
    };
    for (const Story& s : stories) {
        // The story's name decides whether the app ID is passed on, so a story about app lines
        // must have a name that starts with "app".
        const bool app = std::string(s.name).compare(0, 3, "app") == 0;
        const LineComparison c = compareLines(s.first, s.second, app ? appId : "");
        // Stops here on failure, since the findings below are only worth checking for a comparison
        // that succeeded.
        ASSERT_TRUE(c.ok) << s.name << ": " << c.error << " " << s.first << " " << s.second;
        EXPECT_FALSE(c.byPosition) << s.name;
        EXPECT_EQ(adapters(c, 0), s.firstAdapters) << s.name;
        EXPECT_EQ(adapters(c, 1), s.secondAdapters) << s.name;
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(verdictName(c.verdict), s.verdict) << s.name;
        EXPECT_STREQ(caseName(c.verdictCase), s.verdictCase) << s.name;
        EXPECT_EQ(c.kinds[0], app ? LineKind::AppSpecific : LineKind::Plain) << s.name;
    }
}

TEST(CompareLines, LinesOfOtherKinds) {
    const std::string plain = model::line(A, {LO, ETH0});
    const std::string app = model::line(A, {LO, ETH0}, "com.example.licensing");
    const std::string otherApp = model::line(A, {LO, ETH0}, "com.example.other");
    // A plain line against an app line: nothing lines up, whatever the hosts.
    for (const std::string& id : {std::string("com.example.licensing"), std::string()}) {
        const LineComparison c = compareLines(plain, app, id);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.verdict, Verdict::Uncertain);
        EXPECT_EQ(c.verdictCase, VerdictCase::NotComparable);
        // Given the ID, the app line can be recognised as that app's. Without it, the note can
        // only say that the line is not a plain one.
        EXPECT_NE(c.kindNote.find(id.empty() ? "is not a plain line" : "is an app-specific line and the other a plain one"), std::string::npos)
            << c.kindNote;
        // Both lines hold ETH0 in group 3, and still the group is Changed: the two kinds write the
        // same address differently.
        EXPECT_EQ(c.groups[0][3].cls, GroupClass::Changed);
    }
    // App lines of one ID without the ID: by position only.
    const LineComparison byPosition = compareLines(app, model::line(A, {LO, BR, ETH0}, "com.example.licensing"));
    EXPECT_TRUE(byPosition.byPosition);
    EXPECT_NE(byPosition.kindNote.find("compared by position only"), std::string::npos);
    // ETH0 is in group 3 of one line and group 4 of the other, but comparing by position looks for
    // no moves, so group 3 is Changed. Group 2 holds LO in both and is Equal.
    EXPECT_EQ(byPosition.groups[0][3].cls, GroupClass::Changed);
    EXPECT_EQ(byPosition.groups[0][2].cls, GroupClass::Equal);
    // App lines of different IDs.
    const LineComparison ids = compareLines(app, otherApp);
    // The sources are the same on both sides; the app IDs alone make the lines impossible to
    // compare.
    EXPECT_EQ(ids.verdictCase, VerdictCase::NotComparable);
    EXPECT_NE(ids.kindNote.find("different app IDs"), std::string::npos);
}

TEST(CompareLines, AcceptanceRules) {
    struct Case {
        std::string first, second;
        const char* rule;
        bool holds;
    };
    const std::string before = model::line(A, {LO, ETH0, ETH1});
    // "identity+N" wants the identity and N shared adapters, or all of the first line's when it
    // has fewer: "identity+3" holds with two, and "identity+1" holds for a line with only LO. A
    // bare number counts shared sources, the identity among them, and has no such relief: A with
    // ETH1 left makes 2, and B with both adapters also makes 2, so "3" fails for each. LO counts
    // for nothing, as the case with rule "1" and two identities shows.
    const Case cases[] = {
        {before, model::line(A, {LO, BR, ETH0, ETH1}), "identity", true},
        {before, model::line(A, {LO, BR, ETH0, ETH1}), "identity+2", true},
        {before, model::line(A, {LO, BR, ETH0, ETH1}), "identity+3", true},  // all of the first line's two
        {before, model::line(A, {LO, ETH1}), "identity+1", true},
        {before, model::line(A, {LO, ETH1}), "identity+2", false},
        {before, model::line(A, {LO, ETH1}), "2", true},
        {before, model::line(A, {LO, ETH1}), "3", false},
        {before, model::line(B, {LO, ETH0, ETH1}), "identity", false},
        {before, model::line(B, {LO, ETH0, ETH1}), "2", true},
        {before, model::line(B, {LO, ETH0, ETH1}), "3", false},
        {before, model::line(B, {LO, ETH0, ETH1}), "4", false},  // more than the first line has: all three
        {model::line(A, {LO}), model::line(A, {LO}), "identity+1", true},
        {model::line(A, {LO}), model::line(B, {LO}), "1", false},
        // An adapter counts once, however many records it has: its two
        // records are not two sources.
        {model::line(A, {LO, ETH0, ETH0}), model::line(B, {LO, ETH0}), "1", true},
        {model::line(A, {LO, ETH0, ETH0}), model::line(B, {LO, ETH0}), "2", false},
        {model::line(A, {LO, ETH0, ETH0}), model::line(A, {LO, ETH0}), "identity+2", true},
    };
    for (const Case& c : cases) {
        AcceptRule rule;
        std::string why;
        // A rule that did not parse must not reach ruleHolds, so a failure ends the test here.
        ASSERT_TRUE(parseAcceptRule(c.rule, &rule, &why)) << c.rule;
        EXPECT_EQ(ruleHolds(compareLines(c.first, c.second), rule), c.holds) << c.rule << ": " << c.first << " " << c.second;
    }
    // The count must be at least 1 and has an upper limit that 100 exceeds; the word is in
    // lowercase, and nothing may follow the number, not even a space.
    for (const char* bad : {"", "identity+", "identity+x", "0", "-1", "x", "identity+100", "2 ", "IDENTITY"}) {
        AcceptRule rule;
        std::string why;
        EXPECT_FALSE(parseAcceptRule(bad, &rule, &why)) << bad;
        EXPECT_NE(why.find("invalid rule"), std::string::npos);
    }
}

TEST(CompareLines, MalformedLinesSayWhich) {
    const std::string good = model::line(A, {LO});
    // Without its first character the line has 48, so the error must name the second line and
    // carry the parser's own message.
    const LineComparison c = compareLines(good, good.substr(1));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "the second line: the line has 48 characters; a machine ID has 49 (ten groups of four, joined by \"-\")");
    // The prefix "the first line: " is 16 characters long; what follows it is left to the tests of
    // parseLine.
    EXPECT_EQ(compareLines("x", good).error.compare(0, 16, "the first line: "), 0);
}

}  // namespace
