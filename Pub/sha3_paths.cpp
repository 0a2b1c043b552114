/*
 * Runs Keccak-f[1600] through whichever implementation suits the CPU: the portable permutation, or
 * an AVX-512 one built only for x86-64. keccakPaths lists the implementations with a flag for
 * whether this CPU can run them, and keccakPath picks one on its first call and returns that same
 * one afterwards. The vector permutation loads the 25 lanes into registers, runs 24 rounds there
 * and writes them back over the input.
 */
#include "sha3_paths.h"

#if defined(__x86_64__) && !defined(MACHINEID_PORTABLE_ONLY)
// Guards both the vector code and its table entry, so a build without it still has the portable
// path to choose.
#define MACHINEID_X86_PATHS 1
#include <immintrin.h>
#endif

namespace {

const KeccakPath kPortable = {"portable", keccakf_portable};

#ifdef MACHINEID_X86_PATHS

// The lanes one to a vector register, as the portable code keeps them in
// general registers: AVX-512 has 32 registers, enough for the state, a
// three-input logic instruction that does a column's parity in two steps
// and chi in one, and a rotate.
#define X3(a, b, c) _mm_ternarylogic_epi64(a, b, c, 0x96)  // a ^ b ^ c
// The constant is the truth table, indexed by the bits a, b, c as 4a + 2b + c. The result is 1 for
// indexes 1, 4, 6 and 7, so 2 + 16 + 64 + 128 = 0xD2.
#define CHI(a, b, c) _mm_ternarylogic_epi64(a, b, c, 0xD2)  // a ^ (~b & c)
#define ROL(v, n) _mm_rol_epi64(v, n)
#define XOR(a, b) _mm_xor_si128(a, b)

// Chi on one output row, from its five lanes after rho and pi.
#define KECCAK_VL_ROW(E0, E1, E2, E3, E4) \
    E0 = CHI(b0, b1, b2);                 \
    E1 = CHI(b1, b2, b3);                 \
    E2 = CHI(b2, b3, b4);                 \
    E3 = CHI(b3, b4, b0);                 \
    E4 = CHI(b4, b0, b1);

// One round from the lanes A0..A24 into E0..E24: theta, then rho, pi and
// chi one output row at a time, and iota.
#define KECCAK_VL_ROUND(A, E, RC)                      \
    c0 = X3(X3(A##0, A##5, A##10), A##15, A##20);      \
    c1 = X3(X3(A##1, A##6, A##11), A##16, A##21);      \
    c2 = X3(X3(A##2, A##7, A##12), A##17, A##22);      \
    c3 = X3(X3(A##3, A##8, A##13), A##18, A##23);      \
    c4 = X3(X3(A##4, A##9, A##14), A##19, A##24);      \
    d0 = XOR(c4, ROL(c1, 1));                          \
    d1 = XOR(c0, ROL(c2, 1));                          \
    d2 = XOR(c1, ROL(c3, 1));                          \
    d3 = XOR(c2, ROL(c4, 1));                          \
    d4 = XOR(c3, ROL(c0, 1));                          \
    b0 = XOR(A##0, d0);                                \
    b1 = ROL(XOR(A##6, d1), 44);                       \
    b2 = ROL(XOR(A##12, d2), 43);                      \
    b3 = ROL(XOR(A##18, d3), 21);                      \
    b4 = ROL(XOR(A##24, d4), 14);                      \
    KECCAK_VL_ROW(E##0, E##1, E##2, E##3, E##4)        \
    E##0 = XOR(E##0, RC);                              \
    b0 = ROL(XOR(A##3, d3), 28);                       \
    b1 = ROL(XOR(A##9, d4), 20);                       \
    b2 = ROL(XOR(A##10, d0), 3);                       \
    b3 = ROL(XOR(A##16, d1), 45);                      \
    b4 = ROL(XOR(A##22, d2), 61);                      \
    KECCAK_VL_ROW(E##5, E##6, E##7, E##8, E##9)        \
    b0 = ROL(XOR(A##1, d1), 1);                        \
    b1 = ROL(XOR(A##7, d2), 6);                        \
    b2 = ROL(XOR(A##13, d3), 25);                      \
    b3 = ROL(XOR(A##19, d4), 8);                       \
    b4 = ROL(XOR(A##20, d0), 18);                      \
    KECCAK_VL_ROW(E##10, E##11, E##12, E##13, E##14)   \
    b0 = ROL(XOR(A##4, d4), 27);                       \
    b1 = ROL(XOR(A##5, d0), 36);                       \
    b2 = ROL(XOR(A##11, d1), 10);                      \
    b3 = ROL(XOR(A##17, d2), 15);                      \
    b4 = ROL(XOR(A##23, d3), 56);                      \
    KECCAK_VL_ROW(E##15, E##16, E##17, E##18, E##19)   \
    b0 = ROL(XOR(A##2, d2), 62);                       \
    b1 = ROL(XOR(A##8, d3), 55);                       \
    b2 = ROL(XOR(A##14, d4), 39);                      \
    b3 = ROL(XOR(A##15, d0), 41);                      \
    b4 = ROL(XOR(A##21, d1), 2);                       \
    KECCAK_VL_ROW(E##20, E##21, E##22, E##23, E##24)

// Reads exactly 8 bytes and zeroes the register's upper half, so lane 24 does not read past the
// array; no alignment is needed.
#define LOAD_LANE(n) __m128i a##n = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + n));
#define STORE_LANE(n) _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + n), a##n);
// Puts nothing between the expansions, so M must supply its own semicolon.
#define EACH_LANE(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) \
                     M(13) M(14) M(15) M(16) M(17) M(18) M(19) M(20) M(21) M(22) M(23) M(24)

// The target attribute enables these instructions for this function alone, so it may be called
// only where cpuHasAvx512vl() holds. Lanes need no byte swap, as x86 is little-endian.
__attribute__((target("avx512f,avx512vl"))) void keccakf_avx512vl(uint64_t lanes[25]) {
    EACH_LANE(LOAD_LANE)
    __m128i e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    // Scratch that the round macro uses by these exact names: c for column parities, d for theta's
    // corrections, b for the row in progress.
    __m128i c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
    const uint64_t* rc = kKeccakRoundConstants;
    // Each pass goes from a to e and back, so after 12 passes the result is in a, which STORE_LANE
    // reads. An odd number of rounds would leave it in e.
    for (int round = 0; round < 24; round += 2) {
        KECCAK_VL_ROUND(a, e, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rc + round)))
        KECCAK_VL_ROUND(e, a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rc + round + 1)))
    }
    EACH_LANE(STORE_LANE)
}

const KeccakPath kAvx512vl = {"avx512vl", keccakf_avx512vl};

#endif

}  // namespace

// Order is preference: the portable entry comes first as the fallback, and later supported entries
// win. The CPU check runs once, when the static table is initialised; the caller does not own the
// table.
const KeccakPathChoice* keccakPaths(size_t* count) {
    static const KeccakPathChoice paths[] = {
        {&kPortable, true},
#ifdef MACHINEID_X86_PATHS
        {&kAvx512vl, cpuHasAvx512vl()},
#endif
    };
    *count = sizeof paths / sizeof paths[0];
    return paths;
}

const KeccakPath& keccakPath() {
    // Initialised once, even when several threads make the first call together.
    static const KeccakPath* const chosen = lastSupported(keccakPaths);
    return *chosen;
}
