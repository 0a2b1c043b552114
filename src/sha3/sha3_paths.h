// Keccak-f[1600] and its paths: the portable one is the reference and the
// fallback; a SIMD path is chosen once, at run time, from the CPU's
// features, and gives the same state.
#ifndef MACHINEID_SHA3_PATHS_H
#define MACHINEID_SHA3_PATHS_H

#include <stddef.h>
#include <stdint.h>

#include "cpu_paths.h"

namespace machineid {

struct KeccakPath {
    const char* name;  // "portable", "bmi2", "avx512vl"
    void (*permute)(uint64_t lanes[25]);
    // XORs each of `blocks` blocks of `rateLanes` whole lanes (0 to 25) of
    // input bytes into the lanes, permuting after each: the sponge's
    // absorbing of whole blocks, with the state kept between them (a block
    // of no lanes is the permutation alone).
    void (*absorbBlocks)(uint64_t lanes[25], const uint8_t* in, size_t blocks, unsigned rateLanes);
};

// The path this CPU runs: the last of the list it can run, or the one
// that the environment variable MACHINEID_KECCAK_PATH names where this CPU
// runs it (every path gives the same state; benchmarks compare them).
const KeccakPath& keccakPath();
// The same choice for a name (or none): nullptr never.
const KeccakPath* chooseKeccakPath(const char* name);

// Every path built in, the portable one first; those this CPU cannot run
// have supported false.
using KeccakPathChoice = PathChoice<KeccakPath>;
const KeccakPathChoice* keccakPaths(size_t* count);

// The portable permutation, and the round constants of FIPS 202.
void keccakf_portable(uint64_t lanes[25]);
extern const uint64_t kKeccakRoundConstants[24];

}  // namespace machineid

#endif
