// The match's rule in the library: the chance of what a candidate shares,
// the outcome it decides, and the index, the scan and candidates found
// elsewhere giving one result. Expected chances come from the independent
// model (tests/model/reference.py, match_chance).
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machineid/line_match.h"
#include "machineid/line_shape.h"
#include "brief_match.h"
#include "piece_priors.h"
#include "piece_store.h"
#include "store_weighing.h"
#include "support/store_files.h"

using namespace machineid;
using namespace machineid::testing_stores;

namespace {

Piece piece(char kind, const char* group) { return (kind == 'i' ? kIdentityBit : 0) | groupValue(group); }

// What chance gives: the expected sharers of a set of pieces in a store of
// its lines, identity pieces and adapter pieces, a family's piece, and the
// one chance over every set (tests/model/reference.py: expected_sharers,
// family_others, one_chance).
TEST(LineMatch, TheWeighingIsTheModels) {
    const struct {
        StoreScale scale;
        std::vector<std::pair<char, const char*>> pieces;
        std::vector<size_t> others;
        double lambda;
    } sets[] = {
        // An identity alone: its expected holders.
        {{1e6, 1e6, 2e6}, {{'i', "6eWH"}}, {0}, 36.073289331215484},
        // The identity among the lines that have one, an adapter among 1.5 a
        // line.
        {{1e6, 9e5, 1.5e6}, {{'i', "6eWH"}, {'a', "W2iu"}}, {0, 0}, 0.0007430868621389908},
        // A text that two values give, as an identity and as an adapter.
        {{1e7, 1e7, 2e7}, {{'i', "ZKax"}, {'a', "ZKax"}, {'a', "W2iu"}}, {0, 0, 0}, 6.982087159556532e-07},
        // The identity a family's of 300 others: one adapter among theirs.
        {{1e6, 1e6, 2e6}, {{'i', "6eWH"}, {'a', "W2iu"}}, {300, 0}, 0.0091552734375},
        {{1e6, 1e6, 2e6}, {{'a', "W2iu"}, {'a', "oOwa"}}, {0, 0}, 0.0009313225746154785},
        {{10, 10, 80}, {{'i', "6eWH"}, {'a', "W2iu"}, {'a', "oOwa"}, {'a', "AAAA"}}, {0, 0, 0, 0}, 6.561693104452476e-16},
    };
    for (const auto& c : sets) {
        std::vector<Piece> pieces;
        std::vector<double> priors;
        for (const auto& [kind, group] : c.pieces) {
            pieces.push_back(piece(kind, group));
            priors.push_back(piecePrior(pieces.back()));
        }
        EXPECT_NEAR(expectedSharers(c.scale, pieces.data(), priors.data(), c.others.data(), static_cast<int>(pieces.size())), c.lambda,
                    c.lambda * 1e-12)
            << c.pieces.size() << " pieces, " << c.scale.lines << " lines";
    }
    // A family's piece: held by more than chance gives it at 1 in 100 over
    // the store's lines (6eWH: 36 expected, 80 a family's, 75 not; ZKax as
    // an adapter: 61 expected, 115 a family's, 110 not).
    const StoreScale million{1e6, 1e6, 2e6};
    EXPECT_EQ(familyOthers(million, piece('i', "6eWH"), 75), 0u);
    EXPECT_EQ(familyOthers(million, piece('i', "6eWH"), 80), 80u);
    EXPECT_EQ(familyOthers(million, piece('a', "ZKax"), 110), 0u);
    EXPECT_EQ(familyOthers(million, piece('a', "ZKax"), 115), 115u);
    const struct {
        std::vector<double> lambdas;
        double chance, one;
    } ones[] = {
        {{36.07, 30.5, 30.5, 1.1e-3, 1.1e-3, 9.3e-4, 1e-9}, 1.1e-3, 0.005375001854483828},
        {{0.3, 0.26, 0.26}, 0.3, 0.7170786077111496},
        {{600.0, 305.0}, 1e-40, 1.7292836501031877e-40},
        {{5.0}, 0.5, 0.38403934516693666},
        {{0.0, 2.0}, 1.0, 1.0},
    };
    for (const auto& c : ones) EXPECT_NEAR(anyOutcomeChance(c.lambdas, c.chance), c.one, c.one * 1e-9) << c.chance;
}

// Lines of the fixtures: the worked example's host (6eWH, W2iu), the same
// host moved (6eWH, oOwa, W2iu), a clone of it (6eWH, Da6E), a re-image
// (a new identity, W2iu and AAAA), the worked host with a second card, and
// with seven more.
const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kReimage = "ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kTwoCards = "6eWH-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kManyCards = "6eWH-Cajc-W2iu-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH";
const std::string kNoIdentityTwoCards = "L1HR-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kIdentityOnly = "6eWH-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";

// The clones of a golden image: its identity, and each its own card.
std::vector<std::string> goldenImage(size_t n) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(kClone.substr(0, 15) + "C" + digits[i / 64] + digits[i % 64] + "w" + kClone.substr(19));
    return out;
}

TEST(LineMatch, ChanceDecidesTheOutcome) {
    const struct {
        const char* name;
        std::vector<std::string> stored;
        size_t storedLines;  // the store's size the chance is weighed for
        std::string presented;
        MatchOutcome outcome;
        std::vector<int64_t> deciding;
        bool possible;
        MatchOutcome supports;  // of the first candidate
        size_t adapterPieces = 0;  // of the store, 0 for the presented line's adapters a line
    } cases[] = {
        {"the same host", {kNothing, kWorked}, 2, kMoved, MatchOutcome::Known, {1}, false, MatchOutcome::Known},
        // One host stored twice is one host; two hosts of one identity that
        // each share a card with the presented line are two.
        {"stored twice", {kWorked, kWorked}, 2, kMoved, MatchOutcome::Known, {0}, false, MatchOutcome::Known},
        {"two hosts", {kWorked, "6eWH-Cajc-qQip-oOwa-BBBB-z1dJ-XmmV-lS9O-G86f-ol3x"}, 2, kMoved, MatchOutcome::Ambiguous, {0, 1}, false,
         MatchOutcome::Known},
        {"a clone", {kClone}, 1, kMoved, MatchOutcome::CloneOf, {0}, false, MatchOutcome::CloneOf},
        {"a clone at 10,000", {kClone}, 10000, kMoved, MatchOutcome::New, {}, true, MatchOutcome::CloneOf},
        {"a re-image of two cards", {kReimage}, 1000000, kTwoCards, MatchOutcome::ReimageOf, {0}, false, MatchOutcome::ReimageOf},
        {"a re-image of one card", {kReimage}, 1000, kWorked, MatchOutcome::New, {}, true, MatchOutcome::ReimageOf},
        // The identity and a card: 0.0054 at a million, 0.013 at two
        // million (tests/fleet/chance_fleet.py, each line taken as having
        // an identity and two adapters).
        {"known at a million", {kWorked}, 1000000, kMoved, MatchOutcome::Known, {0}, false, MatchOutcome::Known},
        {"chance at two million", {kWorked}, 2000000, kMoved, MatchOutcome::New, {}, true, MatchOutcome::Known},
        // A re-image that stands ranks before a same-host candidate that
        // chance explains: among 5,000,000 lines of one adapter each, two
        // cards kept are 0.0042 and the identity and a card 0.013.
        {"a re-image before chance", {kManyCards, kReimage}, 5000000, kTwoCards, MatchOutcome::ReimageOf, {1}, false,
         MatchOutcome::ReimageOf, 5000000},
        {"a golden image", goldenImage(300), 1000000, kMoved, MatchOutcome::CloneOf, {0}, false, MatchOutcome::CloneOf},
        {"two clones only", goldenImage(2), 1000000, kMoved, MatchOutcome::New, {}, true, MatchOutcome::CloneOf},
        // One host stored 300 times is one host, not a family that chance
        // never gives: its shared identity is what 1 in 7 new hosts find
        // in a store of 10,000 (match_chance(10000, 16, True, 0, 2, 1, 1)).
        {"one clone stored 300 times", std::vector<std::string>(300, kClone), 10000, kMoved, MatchOutcome::New, {}, true,
         MatchOutcome::CloneOf},
        {"nothing shared", {kReimage}, 1, kClone, MatchOutcome::New, {}, false, MatchOutcome::New},
        // A line without an identity file (L1HR, group 0's text of none)
        // that keeps the cards of a stored line is a re-image of it: its
        // first card is no identity, to be called a clone, nor with a
        // second the same host.
        {"no identity, two cards kept", {kTwoCards}, 1000000, kNoIdentityTwoCards, MatchOutcome::ReimageOf, {0}, false,
         MatchOutcome::ReimageOf},
        {"no identity, its first card a clone's", {kClone, kTwoCards}, 1000000, kNoIdentityTwoCards, MatchOutcome::ReimageOf, {1},
         false, MatchOutcome::ReimageOf},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int64_t, std::string>> found;
        for (size_t i = 0; i < c.stored.size(); ++i) found.emplace_back(static_cast<int64_t>(i), c.stored[i]);
        MatchOptions options;
        if (c.adapterPieces) options.adapterPieces = c.adapterPieces;
        const MatchResult r = matchCandidates(c.presented, found, c.storedLines, std::string(), options);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.possible, c.possible) << c.name;
        std::vector<int64_t> deciding;
        for (size_t i = 0; i < r.decidingCount; ++i) deciding.push_back(r.candidates[i].tag);
        EXPECT_EQ(deciding, c.deciding) << c.name;
        if (!r.candidates.empty()) {
            EXPECT_EQ(r.candidates[0].supports, c.supports) << c.name;
        }
        for (const MatchCandidate& m : r.candidates) EXPECT_EQ(m.byChance(), m.chance >= kChanceBound) << c.name;
    }
}

// A host stored once before its cards were seen (its identity alone) and
// once with them is one host: its line is known with both rows.
TEST(LineMatch, AHostStoredWithoutAndWithItsCardsIsOneHost) {
    for (const auto& stored : {std::vector<std::string>{kIdentityOnly, kWorked}, std::vector<std::string>{kWorked, kIdentityOnly}}) {
        LineIndex index;
        std::string error;
        for (size_t i = 0; i < stored.size(); ++i) ASSERT_TRUE(index.add(stored[i], static_cast<int64_t>(i + 1), &error)) << error;
        const MatchResult r = index.match(kMoved);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.outcome, MatchOutcome::Known) << stored[0];
        std::vector<int64_t> rows = r.hostRows;
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<int64_t>{1, 2})) << stored[0];
    }
}

// The index and candidates handed in give the same candidates in the same
// order, with the same chance, for a store of every kind of line.
TEST(LineMatch, IndexAndCandidatesAgree) {
    const std::vector<std::string> stored = {kWorked, kClone, kReimage, kNothing, kTwoCards, kClone, kMoved};
    const std::vector<std::string> presented = {kMoved, kWorked, kClone, kReimage, kNothing, kTwoCards};
    LineIndex index;
    std::vector<std::pair<int64_t, std::string>> all;
    std::string error;
    for (size_t i = 0; i < stored.size(); ++i) {
        ASSERT_TRUE(index.add(stored[i], static_cast<int64_t>(100 + i), &error)) << error;
        all.emplace_back(100 + i, stored[i]);
    }
    // A database gives its candidates in the order of its plan, or of its
    // shards: the answer is the same in any order. It gives the store's
    // counts of pieces too: 6 rows with an identity, 9 adapters.
    const std::vector<std::pair<int64_t, std::string>> reversed(all.rbegin(), all.rend());
    MatchOptions counts;
    counts.identityPieces = 6;
    counts.adapterPieces = 9;
    for (const std::string& p : presented) {
        const MatchResult results[] = {index.match(p), matchCandidates(p, all, stored.size(), std::string(), counts),
                                       matchCandidates(p, reversed, stored.size(), std::string(), counts)};
        for (const MatchResult& r : results) {
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.storedLines, stored.size());
            EXPECT_EQ(r.outcome, results[0].outcome) << p;
            EXPECT_EQ(r.decidingCount, results[0].decidingCount) << p;
            EXPECT_EQ(r.hostRows, results[0].hostRows) << p;
            ASSERT_EQ(r.candidates.size(), results[0].candidates.size()) << p;
            for (size_t i = 0; i < r.candidates.size(); ++i) {
                EXPECT_EQ(r.candidates[i].tag, results[0].candidates[i].tag) << p;
                EXPECT_EQ(r.candidates[i].chance, results[0].candidates[i].chance) << p;
                EXPECT_EQ(r.candidates[i].family, results[0].candidates[i].family) << p;
            }
        }
        // Each candidate's place in the index is that of its first row.
        for (const MatchCandidate& c : results[0].candidates) {
            EXPECT_EQ(index.tag(c.place), c.tag) << p;
            EXPECT_EQ(index.line(c.place), stored[static_cast<size_t>(c.tag - 100)]) << p;
        }
    }
    // The moved host: its own row, the worked host and the worked host with
    // a second card are one host stored three times, its rows the newest
    // first.
    const MatchResult moved = index.match(kMoved);
    EXPECT_EQ(moved.outcome, MatchOutcome::Known);
    EXPECT_EQ(moved.decidingCount, 3u);  // kWorked, kTwoCards, kMoved
    EXPECT_EQ(moved.hosts, 1u);
    EXPECT_EQ(moved.candidates[0].tag, 106);  // the most pieces shared first
    EXPECT_EQ(moved.hostRows, (std::vector<int64_t>{106, 104, 100}));
    EXPECT_EQ(matchCandidates(kMoved, reversed, stored.size(), std::string(), counts).hostRows, (std::vector<int64_t>{106, 104, 100}));
    // The clone stored twice is one text with two rows.
    const MatchResult clone = index.match(kClone);
    ASSERT_EQ(clone.outcome, MatchOutcome::Known);
    EXPECT_EQ(clone.hostRows, (std::vector<int64_t>{105, 101}));
}

TEST(LineMatch, MalformedLinesAreErrorsThatSayWhich) {
    LineIndex index;
    std::string error;
    EXPECT_FALSE(index.add("abc", &error));
    EXPECT_EQ(error.find("the line has 3 characters"), 0u) << error;
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.match("abc").ok);
    const MatchResult r = matchCandidates(kMoved, {{7, kWorked}, {42, kWorked.substr(1)}}, 2);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.find("the stored line tagged 42: the line has 48 characters"), 0u) << r.error;
    EXPECT_FALSE(LineIndex("0123456789abcdef0123456789abcde").add(kWorked, &error));  // 31 digits: no app ID
    // An app line (its volume group is not the plain line's) cannot be
    // matched without its app ID, nor with another.
    const std::string app = "6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string without = "the line is an app-specific line (or not from this tool on Linux): give its app ID to match it";
    EXPECT_EQ(index.match(app).error, without);
    EXPECT_EQ(matchCandidates(app, {}, 0).error, without);
    EXPECT_EQ(LineIndex("com.example.other").match(app).error,
              "the line is neither a plain line nor an app-specific line of the app ID given");
    // Nor stored: a store of app lines matched without its app ID would say
    // "new" of every host.
    const std::string stored = "an app-specific line (or not from this tool on Linux): give the app ID of the store's lines";
    EXPECT_FALSE(index.add(app, &error));
    EXPECT_EQ(error, stored);
    EXPECT_EQ(matchCandidates(kWorked, {{9, app}}, 1).error, "the stored line tagged 9: " + stored);
    EXPECT_FALSE(LineIndex("com.example.other").add(app, &error));
    EXPECT_EQ(error, "neither a plain line nor an app-specific line of the app ID given");
}

}  // namespace

// A match whose candidates are compared in brief holds, of each, what the
// comparison of the two lines holds: the verdict and its case (the re-image
// of a reinstalled system told from one without an identity on either
// line), what is shared, and the stored line; of the verdict alone, all but
// the stored line.
TEST(LineMatch, BriefComparisonsAreTheComparisons) {
    const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";    // the identity kept, a new card
    const std::string kReimage = "ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";  // a new identity, the card kept
    const std::string kNoIdentity = "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";  // the card, no identity file
    const std::string kNoIdentityMoved = "L1HR-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";
    const std::string kRepeated = "6eWH-Cajc-qQip-W2iu-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";  // one card in two records
    const std::vector<std::string> stored = {kWorked, kClone, kReimage, kNoIdentity, kRepeated, kMoved};
    LineIndex index;
    std::string error;
    for (const std::string& s : stored) ASSERT_TRUE(index.add(s, &error)) << error;
    size_t compared = 0;
    for (const auto level : {MatchOptions::Comparisons::Brief, MatchOptions::Comparisons::Verdict})
    for (const std::string& p : {kWorked, kMoved, kClone, kReimage, kNoIdentityMoved, kRepeated}) {
        MatchOptions options;
        options.comparisons = level;
        const MatchResult r = index.match(p, options);
        ASSERT_TRUE(r.ok) << r.error;
        for (const MatchCandidate& m : r.candidates) {
            const std::string storedLine = index.line(static_cast<size_t>(m.tag));
            const LineComparison c = compareLines(storedLine, p);
            const LineComparison& b = m.comparison;
            const std::string what = storedLine + " against " + p;
            EXPECT_TRUE(b.ok) << what;
            EXPECT_EQ(b.verdict, c.verdict) << what;
            EXPECT_EQ(b.verdictCase, c.verdictCase) << what;
            EXPECT_EQ(b.identityEqual, c.identityEqual) << what;
            EXPECT_EQ(b.identityShared, c.identityShared) << what;
            EXPECT_EQ(b.adaptersInFirst, c.adaptersInFirst) << what;
            EXPECT_EQ(b.adaptersPresent, c.adaptersPresent) << what;
            EXPECT_EQ(b.equal, c.equal) << what;
            EXPECT_EQ(b.evidenceKnown, c.evidenceKnown) << what;
            ++compared;
            if (level == MatchOptions::Comparisons::Verdict) continue;
            EXPECT_EQ(joinGroups(b.lines[0].groups), storedLine) << what;
            EXPECT_EQ(b.sharedSlots(), c.sharedSlots()) << what;
            for (int k = 0; k < kSlotCount; ++k) EXPECT_EQ(b.shared[0][k], c.shared[0][k]) << what << " slot " << k;
        }
    }
    EXPECT_GE(compared, 40u);
    // A match in brief, with no comparison made at all: its candidates in
    // the full match's order, each as that one weighed, its line, verdict
    // and shared pieces those of the comparison of the two lines.
    for (const std::string& p : {kWorked, kMoved, kClone, kReimage, kNoIdentityMoved, kRepeated}) {
        std::vector<BriefCandidate> brief;
        const MatchResult r = matchBriefly(index, p, 0, MatchOptions(), &brief);
        const MatchResult full = index.match(p);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.candidates.empty());
        EXPECT_EQ(r.outcome, full.outcome) << p;
        EXPECT_EQ(r.hostRows, full.hostRows) << p;
        EXPECT_EQ(r.decidingCount, full.decidingCount) << p;
        ASSERT_EQ(brief.size(), full.candidates.size()) << p;
        for (size_t i = 0; i < brief.size(); ++i) {
            const BriefCandidate& b = brief[i];
            const MatchCandidate& f = full.candidates[i];
            const std::string storedLine = index.line(b.place);
            const LineComparison c = compareLines(storedLine, p);
            const std::string what = storedLine + " against " + p;
            std::string written;
            appendLineOfValues(b.values, &written);
            EXPECT_EQ(written, storedLine) << what;
            EXPECT_EQ(b.verdict, c.verdict) << what;
            EXPECT_EQ(b.verdictCase, c.verdictCase) << what;
            EXPECT_EQ(b.identityShared, c.identityShared) << what;
            EXPECT_EQ(b.piecesShared(), c.piecesShared()) << what;
            EXPECT_EQ(std::vector<int>(b.sharedSlots, b.sharedSlots + b.sharedCount), c.sharedSlots()) << what;
            EXPECT_EQ(std::make_tuple(b.tag, b.place, b.host, b.supports, b.family, b.chance, b.explained),
                      std::make_tuple(f.tag, f.place, f.host, f.supports, f.family, f.chance, f.explained))
                << what;
        }
    }
    // The cases the brief verdict must tell apart, as the comparison does.
    EXPECT_EQ(compareLines(kNoIdentity, kNoIdentityMoved).verdictCase, VerdictCase::NoIdentityAdaptersKept);
    EXPECT_EQ(compareLines(kWorked, kReimage).verdictCase, VerdictCase::IdentityChangedAdaptersKept);
}

// The holders of a piece, walked through the postings, are the entries
// that hold it, the newest first: while lines are added, after the store
// lays its postings out by itself as they double and when asked, and with
// lines added after that.
TEST(LineMatch, PostingsGiveEveryHolderNewestFirst) {
    PieceStore store;
    // Lines of a few hundred values, so that pieces are shared by many.
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const ParsedLine empty = parseLine(kNothing);
    const auto addLines = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            std::string groups[kSlotCount];
            for (int k = 0; k < kSlotCount; ++k) groups[k] = empty.groups[k];
            groups[kIdentitySlot] = groupOfValue(0x100000u + next() % 400);
            groups[kFirstAdapterSlot + 1] = groupOfValue(0x200000u + next() % 300);
            if (next() % 2) groups[kFirstAdapterSlot + 2] = groupOfValue(0x300000u + next() % 200);
            Failure failure;
            ASSERT_TRUE(store.add(joinGroups(groups), static_cast<int64_t>(store.rows()), &failure)) << failure.words;
        }
    };
    const auto holdersAgree = [&](const char* when) {
        std::vector<Piece> pieces;
        for (uint32_t e = 0; e < store.entries(); ++e)
            for (int k = 0; k < store.entry(e).count; ++k) pieces.push_back(store.entry(e).piece(k));
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
        for (Piece p : pieces) {
            std::vector<uint32_t> expected, walked;
            for (uint32_t e = store.entries(); e-- > 0;)
                if (store.entry(e).holds(p)) expected.push_back(e);
            store.forHolders(p, [&](uint32_t e) { walked.push_back(e); });
            ASSERT_EQ(walked, expected) << when << ": piece " << p;
            ASSERT_EQ(store.holders(p), expected.size()) << when;
        }
        // Merged, the holders of any of some pieces, each once with the
        // pieces it holds, the newest first: an identity and two adapters,
        // which lines hold together.
        const LineEntry& first = store.entry(store.entries() / 2);
        const Piece some[3] = {first.piece(0), first.piece(1), pieces.back()};
        std::vector<std::pair<uint32_t, uint32_t>> expected, merged;
        for (uint32_t e = store.entries(); e-- > 0;) {
            uint32_t mask = 0;
            for (int k = 0; k < 3; ++k) mask |= store.entry(e).holds(some[k]) ? 1u << k : 0;
            if (mask) expected.emplace_back(e, mask);
        }
        store.forHoldersOfAny(some, 3, [&](uint32_t e, uint32_t mask) { merged.emplace_back(e, mask); });
        ASSERT_EQ(merged, expected) << when;
        ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const auto& h) { return __builtin_popcount(h.second) >= 2; })) << when;
    };
    addLines(300);
    holdersAgree("before any layout");
    addLines(30000);  // past the first layouts, which come at 32,768 links
    holdersAgree("after layouts while adding");
    store.layOutPostings();
    holdersAgree("laid out");
    addLines(500);
    holdersAgree("added after the layout");
}
