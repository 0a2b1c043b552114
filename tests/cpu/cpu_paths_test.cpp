// The CPU probes and the path choice against an independent reading of the
// CPU: the flags line of /proc/cpuinfo. A probe that says a feature is
// missing, or a path that asks for one it does not use, gives the same
// results, only slower: only such a check sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base64_paths.h"
#include "cpu_paths.h"
#include "sha3_paths.h"

using namespace machineid;

namespace {

// The CPU's features as the kernel lists them; empty where it lists none.
std::set<std::string> cpuFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "flags") != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        return flags;
    }
    return {};
}

bool builtWithX86Paths() {
#ifdef MACHINEID_X86_PATHS
    return true;
#else
    return false;
#endif
}

// What each path needs, by the kernel's names of the features.
const std::vector<std::pair<std::string, std::vector<std::string>>> kNeeds = {
    {"portable", {}},
    {"sse2", {"sse2"}},
    {"avx2", {"avx2"}},
    {"bmi2", {"bmi1", "bmi2"}},
    {"avx512vbmi2", {"avx2", "avx512f", "avx512bw", "avx512_vbmi2"}},
    {"avx512vl", {"avx512f", "avx512vl"}},
};

bool cpuHas(const std::set<std::string>& flags, const std::vector<std::string>& needs) {
    for (const std::string& n : needs)
        if (!flags.count(n)) return false;
    return true;
}

template <class Path>
void expectSupportAsTheCpuSays(const PathChoice<Path>* paths, size_t n, const Path& chosen, const std::set<std::string>& flags) {
    const Path* best = nullptr;
    for (size_t k = 0; k < n; ++k) {
        const std::string name = paths[k].path->name;
        bool found = false;
        for (const auto& [path, needs] : kNeeds) {
            if (path != name) continue;
            found = true;
            EXPECT_EQ(paths[k].supported, cpuHas(flags, needs)) << name;
            if (cpuHas(flags, needs)) best = paths[k].path;
        }
        EXPECT_TRUE(found) << name << " is a path this test does not know";
    }
    // The path that runs is the last, and so the best, the CPU can run.
    EXPECT_EQ(&chosen, best) << chosen.name;
}

TEST(CpuPaths, ProbesAndChoicesAgreeWithTheKernelsFlags) {
    const std::set<std::string> flags = cpuFlags();
    if (!builtWithX86Paths()) {
        EXPECT_FALSE(cpuHasAvx2() || cpuHasBmi2() || cpuHasAvx512vl() || cpuHasAvx512vbmi2());
        EXPECT_STREQ(base64Path().name, "portable");
        EXPECT_STREQ(keccakPath().name, "portable");
        return;
    }
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    EXPECT_EQ(cpuHasAvx2(), cpuHas(flags, {"avx2"}));
    EXPECT_EQ(cpuHasBmi2(), cpuHas(flags, {"bmi1", "bmi2"}));
    EXPECT_EQ(cpuHasAvx512vl(), cpuHas(flags, {"avx512f", "avx512vl"}));
    EXPECT_EQ(cpuHasAvx512vbmi2(), cpuHas(flags, {"avx2", "avx512f", "avx512bw", "avx512_vbmi2"}));
    size_t n = 0;
    const Base64PathChoice* codec = base64Paths(&n);
    expectSupportAsTheCpuSays(codec, n, base64Path(), flags);
    const KeccakPathChoice* keccak = keccakPaths(&n);
    expectSupportAsTheCpuSays(keccak, n, keccakPath(), flags);
}

}  // namespace
