// Code paths chosen from the CPU's features: a list of every path built in,
// the portable one first, each with whether this CPU can run it.
#ifndef MACHINEID_CPU_PATHS_H
#define MACHINEID_CPU_PATHS_H

#include <stddef.h>

// The x86-64 paths are built in unless the portable code alone is asked for;
// every unit with a vector path tests this one condition.
#if defined(__x86_64__) && !defined(MACHINEID_PORTABLE_ONLY)
#define MACHINEID_X86_PATHS 1
#endif

namespace machineid {

template <class Path>
struct PathChoice {
    const Path* path;
    bool supported;
};

// The last path of the list that this CPU runs: the portable one when it
// runs no other. The list is a function that returns it and its length.
template <class Path>
const Path* lastSupported(const PathChoice<Path>* (*list)(size_t* count)) {
    size_t count = 0;
    const PathChoice<Path>* paths = list(&count);
    const Path* best = paths[0].path;
    for (size_t k = 1; k < count; ++k)
        if (paths[k].supported) best = paths[k].path;
    return best;
}

// The CPU features the paths need; all false on a build without the x86
// paths.
bool cpuHasAvx2();
bool cpuHasBmi2();         // BMI1 and BMI2
bool cpuHasAvx512vl();     // AVX-512F and VL
bool cpuHasAvx512vbmi2();  // AVX2, AVX-512F, BW and VBMI2

}  // namespace machineid

#endif
