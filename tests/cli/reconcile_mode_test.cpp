// The inspector's --reconcile over a file of stored lines: the hosts it
// holds in text and JSON, and a malformed row named. The chance figures are
// those of the independent model (tests/model/reference.py): among the 5
// others (5 identities and 7 adapters of 6 rows, taken to 5), the clone's
// one shared identity is P(Poisson(4.17 * prior of 6eWH) >= 1) = 1.5e-4 (1
// in 6,700), the moved host's one card kept by the re-image
// P(Poisson(5.83 / 2^16) >= 1) = 8.9e-5 (1 in 11,000), and the worked
// host's two rows, its identity and W2iu each held by two other texts,
// 6.0e-5 (1 in 17,000).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "reconcile_mode.h"
#include "support/store_files.h"

using namespace machineid;
using namespace machineid::testing_stores;

namespace {

const std::string kClone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
const std::string kReimage = "ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x";

Matched reconciled(const std::string& store, bool json) {
    ReconcileRequest r;
    r.store = store;
    r.json = json;
    r.pretty = false;
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    const int status = reconcileStore(r, out, err);
    return {status, captured(out), captured(err)};
}

TEST(InspectReconcile, TheHostsOfAStore) {
    const std::string store = writeFile("reconcile", "# the fleet\n" + kWorked + " web-1\n" + kClone + " vm 7\n" + kMoved +
                                                          "\tweb-1 later\n" + kReimage + "\n" + kNothing + "\n" + kWorked + "\n");
    const Matched text = reconciled(store, false);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              store + ": 6 stored lines hold 4 hosts: 1 stored at several times, 1 exact duplicate, 1 clone family, 1 re-image family\n"
              "host of row 2 (web-1), stored 3 times: rows 2 (web-1), 4 (web-1 later), 7; by chance 1 in 17,000\n"
              "  row 2 to row 4: 1 adapter added, 1 moved\n"
              "  row 4 to row 7: 1 adapter moved, 1 removed\n"
              "exact duplicates:\n"
              "  row 7 is row 2's line\n"
              "clone family of 2 hosts, by their first rows: rows 2 (web-1), 3 (vm 7); the identity kept, every adapter changed; by "
              "chance 1 in 6,700\n"
              "re-image family of 2 hosts, by their first rows: rows 2 (web-1), 5; adapters kept, the identity changed; by chance 1 in "
              "11,000\n"
              "row 6 identifies nothing: a host of its own that nothing joins\n");
    const Matched json = reconciled(store, true);
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("{\"stored_lines\":6,\"hosts\":4,\"chance_bound\":0.01,\"join_bound\":0.0025,\"stored_several_times\":[{\"rows\":[{\"row\":2,"
                            "\"label\":\"web-1\"},{\"row\":4,\"label\":\"web-1 later\"},{\"row\":7,\"label\":null}],"),
              std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"duplicates\":[{\"row\":7,\"of\":2}],\"clone_families\":[{\"hosts\":[{\"row\":2,\"label\":\"web-1\"},"
                            "{\"row\":3,\"label\":\"vm 7\"}],\"chance\":0.0001502940769"),
              std::string::npos) << json.out;
    unlink(store.c_str());
}

TEST(InspectReconcile, AMalformedRowOrAnAppStoreIsNamed) {
    const std::string bad = writeFile("reconcile-bad", kWorked + "\n" + kWorked.substr(1) + "\n");
    const Matched malformed = reconciled(bad, true);
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.out.find("{\"error\":\"" + bad + ": row 2: the line has 48 characters"), 0u) << malformed.out;
    const std::string apps = writeFile("reconcile-apps", "6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x\n");
    const Matched app = reconciled(apps, false);
    EXPECT_EQ(app.status, 2);
    EXPECT_EQ(app.err, "getmachineid-inspect: " + apps + ": row 1: an app-specific line (or not from this tool on Linux): give the app "
                       "ID of the store's lines with --app-specific=ID\n");
    unlink(bad.c_str());
    unlink(apps.c_str());
}

}  // namespace
