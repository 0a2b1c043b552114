// The evidence of a line: which groups stand for a source, on plain lines
// and app lines of the app ID given, from lines of the independent model
// (tests/model/reference.py) whose sources are known.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machineid/line_evidence.h"
#include "support/model.h"
#include "support/worked_example.h"

using namespace machineid;
using namespace machineid::testing_lines;

namespace {

const std::string kId = "0123456789abcdef0123456789abcdef\n";
const std::string kApp = "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f";
const char* const kLo = "00:00:00:00:00:00";
const char* const kEth = "00:1a:2b:3c:4d:5e";
const char* const kWifi = "00:1b:21:0a:0b:0c";

std::vector<std::string> groupsOf(const std::string& line) {
    std::vector<std::string> g;
    for (size_t at = 0; at < line.size(); at += 5) g.push_back(line.substr(at, 4));
    return g;
}

TEST(LineEvidence, WhichGroupsStandForASource) {
    const std::string second = model::line(kId, {kLo, kEth, kEth});         // a second address of eth0
    const std::string tun = model::line(kId, {kLo, kEth, kLo}, kApp);        // a tun device: an all-zero address
    const std::string noId = model::line("", {kLo, kEth, kWifi});
    const std::string app = model::line(kId, {kLo, kEth}, kApp);
    struct Case {
        const char* name;
        std::string line, appId;
        LineKind kind;
        bool known;
        std::vector<int> pieceSlots;  // group 0 first, then each distinct adapter's first slot
        std::vector<int> standing;    // every group that stands for a source
    } cases[] = {
        {"the worked example", kWorked, "", LineKind::Plain, true, {0, 3}, {0, 3}},
        {"no identity file, no adapter", kNothing, "", LineKind::Plain, true, {}, {}},
        {"a second address", second, "", LineKind::Plain, true, {0, 3}, {0, 3, 4}},
        {"no identity file", noId, "", LineKind::Plain, true, {3, 4}, {3, 4}},
        // Group 4 holds the empty text of slot 3: the sum of an address
        // equal to 3, which carries no more than an empty slot.
        {"an empty slot's text in another slot", "L1HR-Cajc-qQip-W2iu-hhrm-z1dJ-XmmV-lS9O-G86f-ol3x", "", LineKind::Plain, true, {3},
         {3}},
        {"an app line with its ID", app, kApp, LineKind::AppSpecific, true, {0, 3}, {0, 3}},
        {"an app line's all-zero address", tun, kApp, LineKind::AppSpecific, true, {0, 3}, {0, 3}},
        {"an app line without its ID", app, "", LineKind::Other, false, {}, {}},
        {"a plain line, an app ID given", kWorked, kApp, LineKind::Plain, true, {0, 3}, {0, 3}},
        {"an app line of another ID", app, "com.example.other", LineKind::Other, false, {}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.line.size(), 49u) << c.name;  // the model answered
        const LineEvidence ev = lineEvidence(c.line, c.appId);
        ASSERT_TRUE(ev.ok) << c.name << ": " << ev.error;
        EXPECT_EQ(ev.kind, c.kind) << c.name;
        EXPECT_EQ(ev.known, c.known) << c.name;
        EXPECT_EQ(ev.pieceSlots(), c.pieceSlots) << c.name;
        EXPECT_EQ(ev.pieces(), static_cast<int>(c.pieceSlots.size())) << c.name;
        EXPECT_EQ(ev.identifiesNothing(), c.known && c.pieceSlots.empty()) << c.name;
        std::vector<int> standing;
        for (int k = 0; k < kSlotCount; ++k)
            if (ev.standsForSource[k]) standing.push_back(k);
        EXPECT_EQ(standing, c.standing) << c.name;
        std::vector<std::string> names;
        const std::vector<std::string> groups = groupsOf(c.line);
        for (int k : c.pieceSlots) names.push_back((k == 0 ? "identity:" : "adapter:") + groups[static_cast<size_t>(k)]);
        EXPECT_EQ(ev.pieceNames(), names) << c.name;
    }
}

TEST(LineEvidence, MalformedLinesAndAppIdsAreErrors) {
    EXPECT_EQ(lineEvidence("abc").error.find("the line has 3 characters"), 0u);
    const LineEvidence badId = lineEvidence(kWorked, "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6");
    EXPECT_FALSE(badId.ok);
    EXPECT_NE(badId.error.find("looks like a 128-bit ID but is not one"), std::string::npos) << badId.error;
}

}  // namespace
