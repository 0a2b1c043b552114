// Every path of the permutation that this CPU runs, against the portable
// one on the same states. A path the CPU lacks is reported as skipped.
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(EveryPath, KeccakPaths, ::testing::Range<size_t>(0, pathCount<keccakPaths>()), pathName<keccakPaths>);

TEST(KeccakPaths, TheChosenPathIsTheLastThisCpuRuns) {
    expectChosenIsTheLastSupported<keccakPaths>(keccakPath());
    // The public permutation runs the chosen path.
    uint64_t a[25] = {1}, b[25] = {1};
    sha3_keccakf(a);
    keccakPath().permute(b);
    EXPECT_EQ(memcmp(a, b, sizeof a), 0);
}

}  // namespace
