// Large tables in large pages of their own.
#include "large_pages.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>

namespace machineid {

void* allocateLargePages(size_t bytes) {
#ifdef MACHINEID_LARGE_PAGES_FROM_MALLOC
    void* p = aligned_alloc(kLargePage, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
#else
    // A page more than asked, so that a whole aligned run is in it; the
    // ends beyond it given back.
    void* mapped = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) munmap(mapped, aligned - start);
    if (aligned + bytes < start + bytes + kLargePage)
        munmap(reinterpret_cast<void*>(aligned + bytes), start + bytes + kLargePage - (aligned + bytes));
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // advice: without it, small pages
#endif
    return p;
#endif
}

void freeLargePages(void* p, size_t bytes) {
#ifdef MACHINEID_LARGE_PAGES_FROM_MALLOC
    (void)bytes;
    free(p);
#else
    munmap(p, bytes);
#endif
}

}  // namespace machineid
