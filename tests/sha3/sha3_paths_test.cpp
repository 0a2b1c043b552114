// Every path of the permutation that this CPU runs, against the portable
// one on the same states. A path the CPU lacks is reported as skipped.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>

#include "support/every_path.h"
#include "machineid/sha3.h"
#include "sha3_paths.h"

using namespace machineid;

namespace {

class KeccakPaths : public ::testing::TestWithParam<size_t> {};

TEST_P(KeccakPaths, PermutesAsThePortableCode) {
    size_t n = 0;
    const KeccakPathChoice& c = keccakPaths(&n)[GetParam()];
    if (!c.supported) GTEST_SKIP() << c.path->name << " needs a CPU feature this one lacks";
    std::mt19937_64 rng(43);
    uint64_t state[25], reference[25];
    // Random states, the zero state, and a chain of permutations from it.
    for (int k = 0; k < 200; ++k) {
        for (int i = 0; i < 25; ++i) state[i] = reference[i] = k == 0 ? 0 : rng();
        c.path->permute(state);
        keccakf_portable(reference);
        ASSERT_EQ(memcmp(state, reference, sizeof state), 0) << c.path->name << " state " << k;
    }
    for (int k = 0; k < 100; ++k) {
        c.path->permute(state);
        keccakf_portable(reference);
    }
    EXPECT_EQ(memcmp(state, reference, sizeof state), 0) << c.path->name;
}

// Whole blocks absorbed by the path, at every rate of whole lanes (and none), against
// the input XORed into the lanes one by one and the portable permutation.
TEST_P(KeccakPaths, AbsorbsBlocksAsThePortableCode) {
    size_t n = 0;
    const KeccakPathChoice& c = keccakPaths(&n)[GetParam()];
    if (!c.supported) GTEST_SKIP() << c.path->name << " needs a CPU feature this one lacks";
    std::mt19937_64 rng(44);
    uint8_t input[3 * 200];
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
    for (unsigned rateLanes = 0; rateLanes <= 25; ++rateLanes) {  // none: the permutation alone
        uint64_t state[25], reference[25];
        for (int i = 0; i < 25; ++i) state[i] = reference[i] = rng();
        c.path->absorbBlocks(state, input, 3, rateLanes);
        for (unsigned block = 0; block < 3; ++block) {
            uint8_t bytes[200];  // the state's bytes in order, whatever the host's
            memcpy(bytes, reference, sizeof bytes);
            for (unsigned k = 0; k < 8 * rateLanes; ++k) bytes[k] ^= input[8 * block * rateLanes + k];
            memcpy(reference, bytes, sizeof bytes);
            keccakf_portable(reference);
        }
        ASSERT_EQ(memcmp(state, reference, sizeof state), 0) << c.path->name << " at " << rateLanes << " lanes";
        c.path->absorbBlocks(state, input, 0, rateLanes);  // no block: the state as it was
        EXPECT_EQ(memcmp(state, reference, sizeof state), 0) << c.path->name << " absorbed nothing at " << rateLanes;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, KeccakPaths, ::testing::Range<size_t>(0, pathCount<keccakPaths>()), pathName<keccakPaths>);

TEST(KeccakPaths, TheChosenPathIsTheLastThisCpuRuns) {
    expectChosenIsTheLastSupported<keccakPaths>(keccakPath());
    // The public permutation runs the chosen path.
    uint64_t a[25] = {1}, b[25] = {1};
    sha3_keccakf(a);
    keccakPath().permute(b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
}

// The known answers of the sponge run again under each path that this CPU
// runs, by name (tests/CMakeLists.txt): the path named is the one taken.
TEST(KeccakPaths, TheNamedPathIsTaken) {
    const char* named = getenv("MACHINEID_KECCAK_PATH");
    if (!named) {
        EXPECT_EQ(&keccakPath(), chooseKeccakPath(nullptr));  // none named: the last this CPU runs
        return;
    }
    size_t n = 0;
    const KeccakPathChoice* paths = keccakPaths(&n);
    const KeccakPathChoice* found = nullptr;
    for (size_t k = 0; k < n; ++k)
        if (strcmp(paths[k].path->name, named) == 0) found = &paths[k];
    if (!found) GTEST_SKIP() << "this build has no path " << named;
    if (!found->supported) GTEST_SKIP() << named << " needs a CPU feature this one lacks";
    EXPECT_STREQ(keccakPath().name, named);
}

// MACHINEID_KECCAK_PATH names a path this CPU runs, or is taken for none.
TEST(KeccakPaths, AGivenNameChoosesAPathThisCpuRuns) {
    size_t n = 0;
    const KeccakPathChoice* paths = keccakPaths(&n);
    const KeccakPath* last = chooseKeccakPath(nullptr);
    expectChosenIsTheLastSupported<keccakPaths>(*last);
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(chooseKeccakPath(paths[k].path->name), paths[k].supported ? paths[k].path : last) << paths[k].path->name;
    EXPECT_EQ(chooseKeccakPath(""), last);
    EXPECT_EQ(chooseKeccakPath("no-such-path"), last);
    EXPECT_STREQ(chooseKeccakPath("portable")->name, "portable");
}

}  // namespace
