// For the tests that run every built-in path of a list, the codec's or the
// permutation's: their number, each test named after its path, and
// the check of the path the library chose.
#ifndef TESTS_EVERY_PATH_H
#define TESTS_EVERY_PATH_H

#include <gtest/gtest.h>

#include <string>

#include "cpu_paths.h"

template <auto List>
size_t pathCount() {
    size_t n = 0;
    List(&n);
    return n;
}

template <auto List>
std::string pathName(const ::testing::TestParamInfo<size_t>& info) {
    size_t n = 0;
    return List(&n)[info.param].path->name;
}

// The chosen path is in the list and this CPU runs it, and it runs none that
// comes after it: the library takes the last path it can.
template <auto List, class Path>
void expectChosenIsTheLastSupported(const Path& chosen) {
    size_t n = 0;
    const machineid::PathChoice<Path>* paths = List(&n);
    size_t at = n;
    for (size_t k = 0; k < n; ++k)
        if (paths[k].path == &chosen) at = k;
    ASSERT_LT(at, n) << chosen.name << " is not in the list";
    EXPECT_TRUE(paths[at].supported) << chosen.name;
    for (size_t k = at + 1; k < n; ++k)
        EXPECT_FALSE(paths[k].supported) << paths[k].path->name << " runs here and comes after " << chosen.name;
}

#endif
