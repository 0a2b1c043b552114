// The index's large tables: whole 2 MiB pages of their own, advised as
// large pages, and a table that grows across the threshold keeps what it
// held. Which pages the kernel gave is read from /proc/self/smaps.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

#include <fstream>
#include <string>

#include "large_pages.h"

using namespace machineid;

namespace {

// The smaps line of the mapping that holds an address, by its field's
// name ("THPeligible:"), or "" when there is no such mapping or field.
std::string smapsField(const void* address, const std::string& field) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        if (sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find('-')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.compare(0, field.size(), field) == 0) return line;
    }
    return "";
}

bool largePagesOffered() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(f, modes);
    return !modes.empty() && modes.find("[never]") == std::string::npos;
}

// Whether a mapping advised here by hand is eligible: not where the advice
// never reaches the kernel (qemu-user takes it and does nothing) or where
// the process has large pages turned off.
bool adviceReachesTheKernel() {
    const size_t bytes = 4 * kLargePage;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool advised = madvise(p, bytes, MADV_HUGEPAGE) == 0;
    // The middle of the mapping: some of it lies on a whole large page.
    const std::string eligible = smapsField(static_cast<char*>(p) + bytes / 2, "THPeligible:");
    munmap(p, bytes);
    return advised && eligible.find('1') != std::string::npos;
}

TEST(LargePages, TablesKeepTheirValuesAcrossTheThreshold) {
    LargeTable<uint32_t> table;
    const uint32_t n = 3u << 20;  // 12 MiB: small allocations first, then large ones
    for (uint32_t i = 0; i < n; ++i) table.push_back(i * 2654435761u);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(table[i], i * 2654435761u) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table.data()) % kLargePage, 0u);
    table.resize(100);
    table.shrink_to_fit();  // back under the threshold
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(table[i], i * 2654435761u) << i;
}

TEST(LargePages, ALargeTableIsAdvisedAsLargePages) {
#ifdef MACHINEID_LARGE_PAGES_FROM_MALLOC
    GTEST_SKIP() << "under the address sanitizer the tables come from its allocator";
#endif
    if (!largePagesOffered()) GTEST_SKIP() << "this kernel gives no transparent large pages";
    if (!adviceReachesTheKernel()) GTEST_SKIP() << "a mapping advised by hand is not eligible either here";
    LargeTable<uint64_t> table(4u << 20, 7);  // 32 MiB
    const std::string eligible = smapsField(table.data(), "THPeligible:");
    ASSERT_FALSE(eligible.empty()) << "no THPeligible field for the table's mapping";
    EXPECT_NE(eligible.find('1'), std::string::npos) << eligible;
}

}  // namespace
