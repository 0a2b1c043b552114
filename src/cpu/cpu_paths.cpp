// The CPU probes behind the path choice.
#include "cpu_paths.h"

namespace machineid {

#ifdef MACHINEID_X86_PATHS

// Asks the CPU which vector and bit instructions it has, for choosing a code path. The probes set
// up the compiler's CPU data themselves, so they can be called in any order.
bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool cpuHasBmi2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

bool cpuHasAvx512vl() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

// cpuHasAvx2() must stay leftmost: it runs the __builtin_cpu_init() that the later queries rely
// on.
bool cpuHasAvx512vbmi2() {
    return cpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2");
}

#else

bool cpuHasAvx2() { return false; }
bool cpuHasBmi2() { return false; }
bool cpuHasAvx512vl() { return false; }
bool cpuHasAvx512vbmi2() { return false; }

#endif

}  // namespace machineid
