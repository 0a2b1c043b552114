// The hosts of a whole store: rows of one host joined, duplicates, clone and
// re-image families, each join weighed against chance in a store of the
// others. Fixture lines are the worked example's host and lines built from
// it by hand, whose story is known; the simulated fleet against its true
// hosts is tests/fleet/reconcile_fleet.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machineid/line_reconcile.h"
#include "support/worked_example.h"

using namespace machineid;
using namespace machineid::testing_lines;

namespace {

const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";    // the identity kept, a new card
const std::string kReimage = "ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";  // a new identity, the card kept
const std::string kOther = "QQQQ-Cajc-qQip-BBBB-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";    // shares nothing

// Hosts of an identity and a card, each its own, none sharing a piece with
// the fixtures: they make the store large enough for chance to explain one
// shared identity or one shared card.
std::vector<std::string> strangers(size_t n) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
        const std::string tail = std::string(1, digits[i / 64]) + digits[i % 64];
        out.push_back("Fz" + tail + kNothing.substr(4, 11) + "Yw" + tail + kNothing.substr(19));
    }
    return out;
}

Reconciliation reconciled(const std::vector<std::string>& lines) {
    LineIndex index;
    std::string error;
    for (const std::string& line : lines) EXPECT_TRUE(index.add(line, &error)) << error;
    return reconcile(index);
}

TEST(LineReconcile, HostsDuplicatesAndFamilies) {
    //                                   0        1       2       3         4         5        6         7
    const std::vector<std::string> lines = {kWorked, kClone, kMoved, kReimage, kNothing, kWorked, kNothing, kOther};
    const Reconciliation r = reconciled(lines);
    ASSERT_EQ(r.lines.size(), lines.size());
    const struct {
        size_t host, duplicateOf, cloneFamily, reimageFamily;
    } expected[] = {
        {0, 0, 0, 0},  // the worked host, stored again in rows 2 (moved) and 5 (the same text)
        {1, 1, 0, 1},  // its clone
        {0, 2, 0, 0},
        {3, 3, 3, 0},  // its re-image
        {4, 4, 4, 4},  // a line that identifies nothing is a host of its own, even when stored twice
        {0, 0, 0, 0},
        {6, 4, 6, 6},
        {7, 7, 7, 7},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const ReconciledLine& l = r.lines[i];
        EXPECT_EQ(l.host, expected[i].host) << "line " << i;
        EXPECT_EQ(l.duplicateOf, expected[i].duplicateOf) << "line " << i;
        EXPECT_EQ(l.cloneFamily, expected[i].cloneFamily) << "line " << i;
        EXPECT_EQ(l.reimageFamily, expected[i].reimageFamily) << "line " << i;
    }
    EXPECT_EQ(r.hosts, 6u);
    EXPECT_EQ(r.severalTimes, 1u);
    EXPECT_EQ(r.duplicates, 2u);
    EXPECT_EQ(r.cloneFamilies, 1u);
    EXPECT_EQ(r.reimageFamilies, 1u);
    // The chance of each join, as the model weighs it among the 7 others (6
    // identities and 6 adapters of 8 rows, taken to 7): the clone shares one
    // identity, P(Poisson(5.25 * prior of 6eWH) >= 1); the worked host's
    // two rows share its identity and W2iu, each held by two other texts,
    // 5.41e-5, and its one chance over the sets of its pieces 5.413e-5
    // (the moved host's join, 2.7e-5, is the smaller).
    EXPECT_NEAR(r.lines[1].cloneChance, 0.00018936683682556287, 1e-15);
    EXPECT_NEAR(r.lines[0].hostChance, 5.413210505666905e-05, 1e-15);
    EXPECT_LT(r.lines[0].hostChance, r.joinBound);
    EXPECT_NEAR(r.joinBound, 0.01 / 5, 1e-15);  // the five texts with evidence ask
    EXPECT_EQ(r.lines[7].hostChance, 0.0);
}

TEST(LineReconcile, ChanceExplainsWhatOneSharedPieceGivesInALargeStore) {
    // Among 1,000 others of a card each: one shared identity (a clone, 0.035
    // for 6eWH) or one shared card (a re-image, 0.015) is what chance gives
    // more than 1 in 100 new hosts, an identity and a card shared (the moved
    // host) is not, even with a clone beside it that makes the identity a
    // family's and the moved host's card one among the family's. A family is
    // held to 1 in 100 over the store (1 in 100,000 a join): three hosts of
    // one identity are what chance gives 1 in 1,600 questions
    // (P(Poisson(0.036) >= 2)), a possible clone family.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        size_t hosts, cloneFamilies, reimageFamilies, possible;
    } cases[] = {
        {"a clone and a re-image", {kWorked, kClone, kReimage}, 3, 0, 0, 0},
        {"the host moved", {kWorked, kMoved}, 1, 0, 0, 0},
        {"a clone of a host stored twice", {kWorked, kMoved, kClone}, 2, 0, 0, 0},
        {"a clone of two hosts of one image", {kWorked, "6eWH" + kOther.substr(4), kClone}, 3, 0, 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        for (const std::string& s : strangers(1000 - lines.size())) lines.push_back(s);
        const Reconciliation r = reconciled(lines);
        EXPECT_EQ(r.hosts, c.hosts + 1000 - c.lines.size()) << c.name;
        EXPECT_EQ(r.cloneFamilies, c.cloneFamilies) << c.name;
        EXPECT_EQ(r.reimageFamilies, c.reimageFamilies) << c.name;
        EXPECT_EQ(r.possible.size(), c.possible) << c.name;
    }
}

TEST(LineReconcile, AGoldenImagesClonesAreOneFamilyThatChanceNeverGives) {
    // 300 hosts of one identity, each its own card, among 1,000 others.
    std::vector<std::string> lines = strangers(700);
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < 300; ++i) lines.push_back("6eWH-Cajc-qQip-C" + std::string(1, digits[i / 64]) + digits[i % 64] + "w" + kNothing.substr(19));
    const Reconciliation r = reconciled(lines);
    EXPECT_EQ(r.hosts, 1000u);
    EXPECT_EQ(r.cloneFamilies, 1u);
    for (size_t i = 700; i < 1000; ++i) ASSERT_EQ(r.lines[i].cloneFamily, 700u) << i;
    EXPECT_EQ(r.lines[0].cloneFamily, 0u);
}

// Plain lines weigh as plain lines whether or not an app ID is given for
// the store: 1,000 unrelated hosts (random groups, two cards each) make the
// same hosts and no family either way.
TEST(LineReconcile, AnAppIdGivenChangesNothingOfPlainLines) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t seed = 12345;
    auto group = [&] {
        std::string g;
        for (int i = 0; i < 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            g += digits[(seed >> 16) % 64];
        }
        return g;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back(group() + "-Cajc-qQip-" + group() + "-" + group() + kNothing.substr(24));
    const Reconciliation plain = reconciled(lines);
    LineIndex index("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f");
    std::string error;
    for (const std::string& line : lines) ASSERT_TRUE(index.add(line, &error)) << error;
    const Reconciliation withId = reconcile(index);
    EXPECT_EQ(plain.cloneFamilies + plain.reimageFamilies, 0u);
    EXPECT_EQ(withId.cloneFamilies + withId.reimageFamilies, 0u);
    EXPECT_EQ(withId.hosts, plain.hosts);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(withId.lines[i].host, plain.lines[i].host) << i;
        EXPECT_EQ(withId.lines[i].reimageFamily, plain.lines[i].reimageFamily) << i;
    }
}

TEST(LineReconcile, AnEmptyStoreAndOneLine) {
    EXPECT_EQ(reconciled({}).hosts, 0u);
    const Reconciliation one = reconciled({kWorked});
    EXPECT_EQ(one.hosts, 1u);
    EXPECT_EQ(one.severalTimes, 0u);
}

}  // namespace
