// The C interface: the library's lines, and errors as errno values with the
// caller's buffer left as it was.
#include <errno.h>
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "machineid/line_match.h"
#include "machineid/machineid.h"
#include "machineid/machineid_c.h"
#include "support/descriptors.h"
#include "support/model.h"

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
    EXPECT_NE(std::string(out), getAppSpecificMachineId("app"));

    char untouched[MACHINEID_LINE_SIZE];
    memset(untouched, 'x', sizeof untouched);
    EXPECT_EQ(machineid_app_line(app.data(), 0, untouched), EINVAL);
    EXPECT_EQ(machineid_app_line(nullptr, 5, untouched), EINVAL);
    EXPECT_EQ(std::string(untouched, 50), std::string(50, 'x'));
    EXPECT_EQ(machineid_line(nullptr), EINVAL);
    EXPECT_EQ(machineid_app_line(app.data(), app.size(), nullptr), EINVAL);
}

TEST(CInterface, NoFreeDescriptorIsAnErrorNeverAnotherLine) {
    const int lowestFree = descriptors::lowestFree();
    ASSERT_GE(lowestFree, 0);
    char line[MACHINEID_LINE_SIZE], appLine[MACHINEID_LINE_SIZE];
    memset(line, 'x', sizeof line);
    memset(appLine, 'x', sizeof appLine);
    int plain = -1, app = -1;
    {
        const descriptors::Limit none(lowestFree);
        ASSERT_TRUE(none.ok());
        plain = machineid_line(line);
        app = machineid_app_line("app", 3, appLine);
    }
    EXPECT_EQ(plain, EMFILE);
    EXPECT_EQ(app, EMFILE);
    EXPECT_EQ(std::string(line, sizeof line), std::string(sizeof line, 'x'));
    EXPECT_EQ(std::string(appLine, sizeof appLine), std::string(sizeof appLine, 'x'));
    // With a descriptor free again, the same calls give the line.
    EXPECT_EQ(machineid_line(line), 0);
    EXPECT_EQ(std::string(line), MachineId().GetMachineId());
}

TEST(CInterface, CompareAStoryAndAcceptARule) {
    // A bridge with an address comes up ahead of eth0.
    const std::string id = "0123456789abcdef0123456789abcdef\n";
    const std::string before = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e"});
    const std::string after = model::line(id, {"00:00:00:00:00:00", "02:42:ac:11:00:01", "00:1a:2b:3c:4d:5e"});
    machineid_comparison c;
    memset(&c, 0xEE, sizeof c);
    c.size = sizeof c;
    ASSERT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &c), 0);
    EXPECT_EQ(c.size, sizeof c);
    EXPECT_EQ(c.verdict, MACHINEID_SAME_HOST);
    EXPECT_EQ(c.verdict_case, MACHINEID_CASE_NONE);
    EXPECT_EQ((std::vector<int>{c.equal, c.by_position, c.identity_equal, c.adapters_in_first, c.adapters_present}),
              (std::vector<int>{0, 0, 1, 1, 1}));
    EXPECT_EQ((std::vector<int>{c.classes[0][0], c.classes[0][1], c.classes[0][2], c.classes[0][3], c.classes[0][4]}),
              (std::vector<int>{MACHINEID_EQUAL, MACHINEID_EQUAL, MACHINEID_EMPTY, MACHINEID_MOVED, MACHINEID_EMPTY}));
    EXPECT_EQ(c.places[0][3], 4);
    EXPECT_EQ((std::vector<int>{c.classes[1][3], c.places[1][3], c.classes[1][4], c.places[1][4]}),
              (std::vector<int>{MACHINEID_ADDED, -1, MACHINEID_MOVED, 3}));
    // The evidence: group 0 and eth0 on both, the bridge on the second only.
    EXPECT_EQ((std::vector<int>{c.evidence_known, c.identity_shared, c.pieces[0], c.pieces[1], c.pieces_shared}),
              (std::vector<int>{1, 1, 2, 3, 2}));
    EXPECT_EQ(std::vector<int>(c.evidence[1], c.evidence[1] + 10), (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(c.shared[1], c.shared[1] + 10), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    // One of two cards replaced: of the first line's two adapter pieces,
    // one is present in the second.
    const std::string twoCards = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:60"});
    const std::string replaced = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e", "00:1b:21:00:00:07"});
    machineid_comparison r;
    r.size = sizeof r;
    ASSERT_EQ(machineid_compare(twoCards.c_str(), replaced.c_str(), nullptr, 0, &r), 0);
    EXPECT_EQ((std::vector<int>{r.adapters_in_first, r.adapters_present, r.pieces[0], r.pieces_shared}), (std::vector<int>{2, 1, 3, 2}));
    int holds = -1;
    EXPECT_EQ(machineid_accepts(before.c_str(), after.c_str(), nullptr, 0, "identity+1", &holds), 0);
    EXPECT_EQ(holds, 1);
    EXPECT_EQ(machineid_accepts(before.c_str(), model::line("x", {}).c_str(), nullptr, 0, "identity", &holds), 0);
    EXPECT_EQ(holds, 0);

    // A caller of an older, shorter struct gets only what fits.
    machineid_comparison shorter;
    memset(&shorter, 0xEE, sizeof shorter);
    shorter.size = offsetof(machineid_comparison, equal);
    ASSERT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &shorter), 0);
    EXPECT_EQ(shorter.verdict, MACHINEID_SAME_HOST);
    EXPECT_EQ(shorter.equal, static_cast<int>(0xEEEEEEEE));

    // Errors write nothing.
    machineid_comparison untouched;
    memset(&untouched, 0xEE, sizeof untouched);
    untouched.size = sizeof untouched;
    const machineid_comparison copy = untouched;
    EXPECT_EQ(machineid_compare(before.c_str(), "nonsense", nullptr, 0, &untouched), EINVAL);
    EXPECT_EQ(machineid_compare(nullptr, after.c_str(), nullptr, 0, &untouched), EINVAL);
    EXPECT_EQ(memcmp(&untouched, &copy, sizeof copy), 0);
    untouched.size = 0;
    EXPECT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 0, &untouched), EINVAL);
    holds = 7;
    EXPECT_EQ(machineid_accepts(before.c_str(), after.c_str(), nullptr, 0, "most", &holds), EINVAL);
    EXPECT_EQ(machineid_accepts(before.c_str(), "x", nullptr, 0, "identity", &holds), EINVAL);
    EXPECT_EQ(holds, 7);
    EXPECT_STREQ(machineid_error(), "the second line: the line has 1 character; a machine ID has 49 (ten groups of four, joined by \"-\")");
    EXPECT_EQ(machineid_compare(before.c_str(), after.c_str(), nullptr, 3, &untouched), EINVAL);
}

TEST(CInterface, EvidenceOfALine) {
    const std::string id = "0123456789abcdef0123456789abcdef\n";
    const std::string line = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"});
    machineid_line_evidence e;
    memset(&e, 0xEE, sizeof e);
    e.size = sizeof e;
    ASSERT_EQ(machineid_evidence(line.c_str(), nullptr, 0, &e), 0);
    EXPECT_EQ((std::vector<int>{e.known, e.count, e.identifies_nothing}), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(std::vector<int>(e.groups, e.groups + 10), (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(e.pieces[0]), "identity:" + line.substr(0, 4));
    EXPECT_EQ(std::string(e.pieces[1]), "adapter:" + line.substr(15, 4));
    // No identity file, the loopback alone: nothing.
    ASSERT_EQ(machineid_evidence(model::line("", {"00:00:00:00:00:00"}).c_str(), nullptr, 0, &e), 0);
    EXPECT_EQ((std::vector<int>{e.known, e.count, e.identifies_nothing}), (std::vector<int>{1, 0, 1}));
    // An app line is known with its app ID only.
    const std::string appId = "com.example.licensing";
    const std::string app = model::line(id, {"00:00:00:00:00:00", "00:1a:2b:3c:4d:5e"}, appId);
    ASSERT_EQ(machineid_evidence(app.c_str(), nullptr, 0, &e), 0);
    EXPECT_EQ((std::vector<int>{e.known, e.count, e.identifies_nothing}), (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(machineid_evidence(app.c_str(), appId.data(), appId.size(), &e), 0);
    EXPECT_EQ((std::vector<int>{e.known, e.count}), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::string(e.pieces[1]), "adapter:" + app.substr(15, 4));

    machineid_line_evidence untouched;
    memset(&untouched, 0xEE, sizeof untouched);
    untouched.size = sizeof untouched;
    const machineid_line_evidence copy = untouched;
    EXPECT_EQ(machineid_evidence("abc", nullptr, 0, &untouched), EINVAL);
    EXPECT_STREQ(machineid_error(), "the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")");
    EXPECT_EQ(machineid_evidence(nullptr, nullptr, 0, &untouched), EINVAL);
    EXPECT_EQ(memcmp(&untouched, &copy, sizeof copy), 0);
}

TEST(CInterface, AMistypedAppIdIsRefusedByEveryCall) {
    const std::string line = model::line("0123456789abcdef0123456789abcdef\n", {"00:1a:2b:3c:4d:5e"});
    const std::string ids[] = {"5f0c1a9e3b7d42c68e1f0a2b3c4d5e6", "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f0", "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f\r",
                               " 5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f", "{5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}",
                               "5f0c1a9e-3b7d42c6-8e1f-0a2b3c4d5e6f", "a"};
    for (const std::string& id : ids) {
        char out[MACHINEID_LINE_SIZE];
        EXPECT_EQ(machineid_app_line(id.data(), id.size(), out), EINVAL) << id;
        EXPECT_NE(std::string(machineid_error()).find("looks like a 128-bit ID but is not one"), std::string::npos) << machineid_error();
        machineid_comparison c;
        c.size = sizeof c;
        EXPECT_EQ(machineid_compare(line.c_str(), line.c_str(), id.data(), id.size(), &c), EINVAL) << id;
        int holds = 0;
        EXPECT_EQ(machineid_accepts(line.c_str(), line.c_str(), id.data(), id.size(), "identity", &holds), EINVAL) << id;
        machineid_line_evidence e;
        e.size = sizeof e;
        EXPECT_EQ(machineid_evidence(line.c_str(), id.data(), id.size(), &e), EINVAL) << id;
    }
    // Both forms of a 128-bit ID, and other text, are taken.
    for (const std::string& id : {std::string("5F0C1A9E3B7D42C68E1F0A2B3C4D5E6F"), std::string("5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f"),
                                  std::string("com.example.licensing"), std::string("5f0c1a9e 3b7d")}) {
        char out[MACHINEID_LINE_SIZE];
        EXPECT_EQ(machineid_app_line(id.data(), id.size(), out), 0) << id;
    }
}

TEST(CInterface, TheLineOfAHostRootMountedIn) {
    // A host root of the test's own: the identity in /etc, and the first
    // file a link to it by an absolute path, resolved inside the root.
    const std::string root = testing::TempDir() + "/host-root-" + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + root + "/etc " + root + "/var/lib/dbus").c_str()), 0);
    FILE* f = fopen((root + "/etc/machine-id").c_str(), "w");
    fputs("0123456789abcdef0123456789abcdef\n", f);
    fclose(f);
    ASSERT_EQ(symlink("/etc/machine-id", (root + "/var/lib/dbus/machine-id").c_str()), 0);
    char line[MACHINEID_LINE_SIZE], app[MACHINEID_LINE_SIZE];
    ASSERT_EQ(machineid_line_at(root.c_str(), line), 0) << machineid_error();
    ASSERT_EQ(machineid_app_line_at(root.c_str(), "app", 3, app), 0) << machineid_error();
    // Group 0 is the root's identity's (the model's group of 6e5a), the
    // adapters this host's.
    char own[MACHINEID_LINE_SIZE];
    ASSERT_EQ(machineid_line(own), 0);
    EXPECT_EQ(std::string(line).substr(0, 4), model::line("0123456789abcdef0123456789abcdef\n", {}).substr(0, 4));
    EXPECT_EQ(std::string(line).substr(4), std::string(own).substr(4));
    EXPECT_EQ(std::string(app).substr(0, 4), model::line("0123456789abcdef0123456789abcdef\n", {}, "app").substr(0, 4));
    EXPECT_EQ(machineid_line_at((root + "/missing").c_str(), line), ENOENT);
    EXPECT_NE(std::string(machineid_error()).find("opening the root"), std::string::npos);
    EXPECT_EQ(machineid_line_at((root + "/etc/machine-id").c_str(), line), ENOTDIR);
    EXPECT_EQ(machineid_line_at(nullptr, line), EINVAL);
    ASSERT_EQ(system(("rm -rf " + root).c_str()), 0);
}

// The C names of the classes, verdicts and cases are the C++ ones: the
// enumerator's name without its prefix, in lower case, "_" as "-"; and the
// C lists hold every C++ value (the one after the last has no name).
std::string spelled(const char* enumerator, const char* prefix) {
    std::string name = enumerator + strlen(prefix);
    for (char& c : name) c = c == '_' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

struct Named {
    int value;
    const char* name;
};
#define NAMED(e) \
    { e, #e }

TEST(CInterface, NamesAreTheCppNames) {
    const Named classes[] = {NAMED(MACHINEID_EQUAL),   NAMED(MACHINEID_CHANGED), NAMED(MACHINEID_EMPTY),
                             NAMED(MACHINEID_KEPT),    NAMED(MACHINEID_MOVED),   NAMED(MACHINEID_ADDED),
                             NAMED(MACHINEID_REMOVED), NAMED(MACHINEID_REMOVED_OR_PUSHED_OUT)};
    for (const Named& n : classes) EXPECT_EQ(className(static_cast<GroupClass>(n.value)), spelled(n.name, "MACHINEID_"));
    EXPECT_STREQ(className(static_cast<GroupClass>(MACHINEID_REMOVED_OR_PUSHED_OUT + 1)), "");
    const Named verdicts[] = {NAMED(MACHINEID_SAME_HOST), NAMED(MACHINEID_DIFFERENT_HOST), NAMED(MACHINEID_UNCERTAIN)};
    for (const Named& n : verdicts) EXPECT_EQ(verdictName(static_cast<Verdict>(n.value)), spelled(n.name, "MACHINEID_"));
    EXPECT_STREQ(verdictName(static_cast<Verdict>(MACHINEID_UNCERTAIN + 1)), "");
    const Named cases[] = {NAMED(MACHINEID_CASE_IDENTITY_CHANGED_ADAPTERS_KEPT), NAMED(MACHINEID_CASE_IDENTITY_KEPT_ADAPTERS_CHANGED),
                           NAMED(MACHINEID_CASE_NOT_COMPARABLE), NAMED(MACHINEID_CASE_IDENTIFIES_NOTHING),
                           NAMED(MACHINEID_CASE_APP_ID_NEEDED), NAMED(MACHINEID_CASE_NO_IDENTITY_ADAPTERS_KEPT)};
    EXPECT_STREQ(caseName(static_cast<VerdictCase>(MACHINEID_CASE_NONE)), "");
    for (const Named& n : cases) EXPECT_EQ(caseName(static_cast<VerdictCase>(n.value)), spelled(n.name, "MACHINEID_CASE_"));
    EXPECT_STREQ(caseName(static_cast<VerdictCase>(MACHINEID_CASE_NO_IDENTITY_ADAPTERS_KEPT + 1)), "");
    const Named outcomes[] = {NAMED(MACHINEID_KNOWN), NAMED(MACHINEID_AMBIGUOUS), NAMED(MACHINEID_CLONE_OF), NAMED(MACHINEID_NEW)};
    for (const Named& n : outcomes) EXPECT_EQ(outcomeName(static_cast<MatchOutcome>(n.value)), spelled(n.name, "MACHINEID_"));
    EXPECT_STREQ(outcomeName(static_cast<MatchOutcome>(MACHINEID_REIMAGE_OF)), "re-image-of");
}

// The store and the handed-in candidates of C: tags carried into the
// candidates, the capacity honoured, the chance of the independent model
// (tests/fleet/chance_fleet.py over the same lines and scale).
TEST(CInterface, MatchAmongStoredLines) {
    const char* worked = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const char* moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";
    const char* clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const char* other = "XXXX-Cajc-qQip-YYYY-ZZZZ-z1dJ-XmmV-lS9O-G86f-ol3x";
    machineid_store* store = nullptr;
    ASSERT_EQ(machineid_store_new(nullptr, 0, &store), 0);
    EXPECT_EQ(machineid_store_add(store, clone, 7001), 0);
    EXPECT_EQ(machineid_store_add(store, other, 7002), 0);
    EXPECT_EQ(machineid_store_add(store, worked, -5), 0);
    EXPECT_EQ(machineid_store_add(store, "abc", 1), EINVAL);
    EXPECT_NE(std::string(machineid_error()).find("the line has 3 characters"), std::string::npos) << machineid_error();
    EXPECT_EQ(machineid_store_size(store), 3u);
    machineid_match m;
    m.size = sizeof m;
    machineid_match_candidate c[2];
    ASSERT_EQ(machineid_store_match(store, moved, &m, c, 1), 0);
    EXPECT_EQ(m.outcome, MACHINEID_KNOWN);
    EXPECT_EQ(m.possibly, MACHINEID_NEW);
    EXPECT_EQ(m.stored_lines, 3u);
    EXPECT_EQ(m.candidates, 2u);  // one written: the capacity
    EXPECT_EQ(m.deciding, 1u);
    EXPECT_EQ(c[0].tag, -5);
    EXPECT_EQ(c[0].supports, MACHINEID_KNOWN);
    EXPECT_EQ(c[0].verdict, MACHINEID_SAME_HOST);
    EXPECT_EQ(c[0].pieces_shared, 2);
    EXPECT_NEAR(c[0].chance, 4.070092641908284e-05, 1e-15);
    EXPECT_EQ(m.hosts, 1u);
    EXPECT_EQ(m.chance_bound, MACHINEID_CHANCE_BOUND);
    EXPECT_FALSE(c[0].explained_by_chance);
    ASSERT_EQ(machineid_store_match(store, clone, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_KNOWN);  // its own line; the worked host's shares the identity alone
    EXPECT_EQ(c[0].tag, 7001);
    EXPECT_EQ(c[1].supports, MACHINEID_CLONE_OF);
    EXPECT_EQ(machineid_store_match(store, "abc", &m, c, 2), EINVAL);
    EXPECT_EQ(machineid_store_match(store, moved, &m, nullptr, 1), EINVAL);

    // The hosts it holds, with the moved host stored after its first line:
    // one host of two lines, whose clone is a family with it (one identity
    // held by another host among 3 others: P(Poisson(3 identities of 4 *
    // its prior) >= 1)).
    EXPECT_EQ(machineid_store_add(store, moved, 9), 0);
    machineid_reconciled r[4];
    ASSERT_EQ(machineid_store_reconcile(store, r, 4), 0);
    const size_t hosts[] = {0, 1, 2, 2}, clones[] = {0, 1, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].host, hosts[i]) << i;
        EXPECT_EQ(r[i].duplicate_of, i) << i;
        EXPECT_EQ(r[i].clone_family, clones[i]) << i;
        EXPECT_EQ(r[i].reimage_family, hosts[i]) << i;
    }
    EXPECT_NEAR(r[0].clone_chance, 0.00010821401243496334, 1e-15);
    EXPECT_GT(r[3].host_chance, 0.0);
    EXPECT_EQ(r[1].host_chance, 0.0);
    EXPECT_EQ(machineid_store_reconcile(store, r, 5), EINVAL);
    EXPECT_EQ(machineid_store_reconcile(nullptr, r, 0), EINVAL);
    EXPECT_EQ(machineid_store_reconcile(store, nullptr, 0), 0);

    // Options: a chance bound of the caller's, which must lie strictly
    // between 0 and 1, and an interrupt that stops the call.
    machineid_match_options options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    // A card added to the worked host shares its identity and W2iu, at a
    // chance of 4.6e-5: known at the default bound, no longer at 1 in
    // 100,000.
    const char* added = "6eWH-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";
    ASSERT_EQ(machineid_store_match_with(store, added, nullptr, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_KNOWN);
    EXPECT_NEAR(c[0].chance, 4.579725331514595e-05, 1e-15);
    options.chance_bound = 1e-5;
    ASSERT_EQ(machineid_store_match_with(store, added, &options, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_NEW);
    EXPECT_EQ(m.possibly, MACHINEID_KNOWN);
    EXPECT_EQ(m.chance_bound, 1e-5);
    for (double bad : {1.0, -0.5, 2.0}) {
        options.chance_bound = bad;
        EXPECT_EQ(machineid_store_match_with(store, moved, &options, &m, c, 2), EINVAL) << bad;
        EXPECT_EQ(machineid_store_reconcile_with(store, &options, r, 4), EINVAL) << bad;
    }
    options.chance_bound = 0;  // the default
    int asked = 0;
    options.arg = &asked;
    options.interrupted = [](void* arg) { return ++*static_cast<int*>(arg) > 0 ? 1 : 0; };
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(machineid_store_add(store, worked, 100 + i), 0);
    EXPECT_EQ(machineid_store_reconcile_with(store, &options, r, 4), ECANCELED);
    EXPECT_GT(asked, 0);
    options.interrupted = nullptr;
    EXPECT_EQ(machineid_store_reconcile_with(store, &options, r, 4), 0);
    machineid_store_free(store);
    machineid_store_free(nullptr);

    // Candidates a database found: a clone at 10,000 stored lines (each
    // taken as having an identity and two adapters, as the presented line
    // has) is what chance gives 8 in 10 new hosts, counting those that share
    // one of its adapters as often.
    const char* lines[] = {clone, other};
    const long long ids[] = {42, 43};
    ASSERT_EQ(machineid_match_candidates(moved, lines, ids, 2, 10000, nullptr, 0, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_NEW);
    EXPECT_EQ(m.possibly, MACHINEID_CLONE_OF);
    EXPECT_EQ(m.candidates, 1u);  // the line that shares nothing is left out
    EXPECT_EQ(c[0].tag, 42);
    EXPECT_NEAR(c[0].chance, 0.8288785130794413, 1e-12);
    EXPECT_TRUE(c[0].explained_by_chance);
    const char* bad[] = {clone, "abc"};
    EXPECT_EQ(machineid_match_candidates(moved, bad, ids, 2, 2, nullptr, 0, &m, c, 2), EINVAL);
    EXPECT_NE(std::string(machineid_error()).find("the stored line tagged 43: the line has 3"), std::string::npos) << machineid_error();
    EXPECT_EQ(machineid_store_new("0123456789abcdef0123456789abcde", 31, &store), EINVAL);
    // An app line without its app ID.
    EXPECT_EQ(machineid_match_candidates("6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", lines, ids, 0, 0, nullptr, 0, &m, c, 0),
              EINVAL);
    EXPECT_NE(std::string(machineid_error()).find("give its app ID to match it"), std::string::npos) << machineid_error();
}

// The indexed match: the stored rows that hold each piece counted, the
// pieces whose lines must be read named, and the match over the lines read.
TEST(CInterface, TheIndexedMatch) {
    const char* worked = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const char* moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x";  // identity:6eWH, adapter:oOwa, adapter:W2iu
    const char* clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    const size_t million = 1000000;
    unsigned mask = 99;
    const char* pairs[] = {worked};
    // Among a million lines (each taken as having an identity and two
    // adapters), chance gives 6eWH to 36 and each adapter to 30.5: 15
    // holding a piece need no reading but group 0's lines, which join a
    // host's older states when a line shares two pieces.
    const size_t counted[] = {2, 15, 15};
    ASSERT_EQ(machineid_pieces_to_read(moved, counted, 3, pairs, 1, million, nullptr, 0, nullptr, &mask), 0);
    EXPECT_EQ(mask, 1u);
    ASSERT_EQ(machineid_pieces_to_read(moved, counted, 3, nullptr, 0, million, nullptr, 0, nullptr, &mask), 0);
    EXPECT_EQ(mask, 0u);
    // 60 lines of the identity are a family that chance gives 1 in 6,000
    // stores; 50 of an adapter 1 in 1,300; 40 of it are not.
    const size_t family[] = {60, 15, 40}, adapters[] = {2, 15, 50};
    ASSERT_EQ(machineid_pieces_to_read(moved, family, 3, nullptr, 0, million, nullptr, 0, nullptr, &mask), 0);
    EXPECT_EQ(mask, 1u);
    ASSERT_EQ(machineid_pieces_to_read(moved, adapters, 3, nullptr, 0, million, nullptr, 0, nullptr, &mask), 0);
    EXPECT_EQ(mask, 4u);

    // Over what was read, the full match's outcome, at the store's size the
    // counts give at least.
    const char* lines[] = {clone, worked};
    const long long ids[] = {42, 43};
    machineid_match m, full;
    m.size = full.size = sizeof m;
    machineid_match_candidate c[2], fc[2];
    ASSERT_EQ(machineid_match_indexed(moved, lines, ids, 2, counted, 3, million, nullptr, 0, nullptr, &m, c, 2), 0);
    ASSERT_EQ(machineid_match_candidates_with(moved, lines, ids, 2, million, nullptr, 0, nullptr, &full, fc, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_KNOWN);
    EXPECT_EQ(m.deciding, 1u);
    EXPECT_EQ(c[0].tag, 43);
    EXPECT_EQ(m.outcome, full.outcome);
    EXPECT_EQ(c[0].chance, fc[0].chance);
    EXPECT_EQ(m.written, 2u);
    const size_t exact[] = {2, 0, 1};
    ASSERT_EQ(machineid_match_indexed(moved, lines, ids, 2, exact, 3, 0, nullptr, 0, nullptr, &m, c, 2), 0);
    EXPECT_EQ(m.stored_lines, 2u);  // 2 + 0 + 1 rows, the one that shares two pieces counted once

    // Lines left unread that hold a family's piece, when the caller's bound
    // is stricter than one in the store's lines: among 10,000 lines (each
    // taken as having an identity and three adapters), W2iu held by 8 rows
    // is not read at a bound of 1e-8 (chance gives 8 to 1 in 200,000,000
    // pieces), but 7 others are a family's; the line of the identity, W2iu
    // and AAAA is known at 3.8e-9 held by its line alone and new at 3.4e-8
    // as one of that family (the model, with 7 more lines of W2iu). The
    // lines of every piece must be read.
    const char* moved3 = "6eWH-Cajc-qQip-oOwa-W2iu-AAAA-XmmV-lS9O-G86f-ol3x";
    const char* worked3[] = {"6eWH-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x"};
    const size_t unread[] = {1, 0, 8, 1};
    machineid_match_options strict;
    memset(&strict, 0, sizeof strict);
    strict.size = sizeof strict;
    strict.chance_bound = 1e-8;
    EXPECT_EQ(machineid_match_indexed(moved3, worked3, ids, 1, unread, 4, 10000, nullptr, 0, &strict, &m, c, 2), EAGAIN);
    EXPECT_NE(std::string(machineid_error()).find("the lines of every piece must be read"), std::string::npos) << machineid_error();
    const size_t readAll[] = {1, 0, 1, 1};
    ASSERT_EQ(machineid_match_indexed(moved3, worked3, ids, 1, readAll, 4, 10000, nullptr, 0, &strict, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_KNOWN);

    // Counts that disagree with the lines given, or that are not one a piece.
    const size_t more[] = {3, 15, 15};
    EXPECT_EQ(machineid_match_indexed(moved, lines, ids, 2, more, 3, million, nullptr, 0, nullptr, &m, c, 2), EINVAL);
    EXPECT_STREQ(machineid_error(), "the stored lines given hold identity:6eWH in 2 rows, but 3 rows were counted (its rows must all be given)");
    const size_t fewer[] = {2, 15, 0};
    EXPECT_EQ(machineid_match_indexed(moved, lines, ids, 2, fewer, 3, million, nullptr, 0, nullptr, &m, c, 2), EINVAL);
    EXPECT_STREQ(machineid_error(), "the stored lines given hold adapter:W2iu in 1 rows, but 0 rows were counted");
    EXPECT_EQ(machineid_pieces_to_read(moved, counted, 2, pairs, 1, million, nullptr, 0, nullptr, &mask), EINVAL);
    EXPECT_STREQ(machineid_error(), "the presented line has 3 pieces of evidence, but 2 counts of rows were given");
    const char* torn[] = {"6eWH-Cajc"};
    EXPECT_EQ(machineid_pieces_to_read(moved, counted, 3, torn, 1, million, nullptr, 0, nullptr, &mask), EINVAL);
    EXPECT_NE(std::string(machineid_error()).find("the stored line 1 that shares two pieces: "), std::string::npos) << machineid_error();

    // Options that report fewer candidates than the capacity holds: the
    // rest counted, not written.
    machineid_match_options options;
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.report = 1;
    const char* adapter = "Q1w2-Cajc-qQip-W2iu-Da6E-z1dJ-XmmV-lS9O-G86f-ol3x";  // an adapter of each
    ASSERT_EQ(machineid_match_candidates_with(adapter, lines, ids, 2, million, nullptr, 0, &options, &m, c, 2), 0);
    EXPECT_EQ(m.outcome, MACHINEID_NEW);
    EXPECT_EQ(m.candidates, 2u);
    EXPECT_EQ(m.written, 1u);
    EXPECT_EQ(c[0].tag, 42);
}

}  // namespace
