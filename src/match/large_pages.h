// The index's large tables in large pages. A match reads its entries,
// rows, postings and labels at random places of tables of many megabytes;
// in pages of 4 KiB, most of those reads also walk the page tables, while
// the 2 MiB pages the kernel gives a region advised so cover such a table
// with a few hundred. A table under 2 MiB is allocated as any other.
#ifndef MACHINEID_LARGE_PAGES_H
#define MACHINEID_LARGE_PAGES_H

#include <stddef.h>

#include <limits>
#include <new>
#include <vector>

namespace machineid {

constexpr size_t kLargePage = size_t{2} << 20;

// Whole large pages of their own, returned to the kernel when freed; under
// the address sanitizer, from its allocator, which checks each access.
#if defined(__SANITIZE_ADDRESS__)
#define MACHINEID_LARGE_PAGES_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MACHINEID_LARGE_PAGES_FROM_MALLOC 1
#endif
#endif

void* allocateLargePages(size_t bytes);  // bytes a whole number of large pages
void freeLargePages(void* p, size_t bytes);

template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > (std::numeric_limits<size_t>::max() - kLargePage) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargePage) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(allocateLargePages(wholePages(bytes)));
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kLargePage)
            ::operator delete(p);
        else
            freeLargePages(p, wholePages(bytes));
    }

private:
    static size_t wholePages(size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }
};

template <class T, class U>
bool operator==(const LargePageAllocator<T>&, const LargePageAllocator<U>&) {
    return true;
}
template <class T, class U>
bool operator!=(const LargePageAllocator<T>&, const LargePageAllocator<U>&) {
    return false;
}

// A table that may grow to megabytes.
template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

// Asks the memory for the cache line at p, to be read soon. A loop of
// nothing but prefetches is one a compiler may drop as doing nothing; the
// empty statement after it, which the compiler must keep, keeps the loop.
inline void readSoon(const void* p) {
    __builtin_prefetch(p);
    __asm__ __volatile__("" : : "r"(p));
}

}  // namespace machineid

#endif
