// Keccak-f[1600] and its paths: the portable permutation, which is the
// reference and the fallback, the vector paths, and the choice among them.
// The permutation knows nothing of the sponge that calls it.
#include "sha3_paths.h"

#include <stdlib.h>
#include <string.h>

#ifdef MACHINEID_X86_PATHS
#include <immintrin.h>
#endif

namespace machineid {

const uint64_t kKeccakRoundConstants[24] = {
    0x0000000000000001ULL,
    0x0000000000008082ULL,
    0x800000000000808aULL,
    0x8000000080008000ULL,
    0x000000000000808bULL,
    0x0000000080000001ULL,
    0x8000000080008081ULL,
    0x8000000000008009ULL,
    0x000000000000008aULL,
    0x0000000000000088ULL,
    0x0000000080008009ULL,
    0x000000008000000aULL,
    0x000000008000808bULL,
    0x800000000000008bULL,
    0x8000000000008089ULL,
    0x8000000000008003ULL,
    0x8000000000008002ULL,
    0x8000000000000080ULL,
    0x000000000000800aULL,
    0x800000008000000aULL,
    0x8000000080008081ULL,
    0x8000000000008080ULL,
    0x0000000080000001ULL,
    0x8000000080008008ULL
};

namespace {

inline uint64_t rotl64(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// The lanes are kept in the byte order of the state; on a big-endian host
// they are swapped around the permutation so that the byte view stays put.
inline uint64_t lane_to_host(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

}  // namespace

// One round from the lanes A0..A24 into E0..E24: theta, then rho and pi
// for each output row in turn, ROWn(E0, ..., E4) making row n's lanes by
// chi from b0..b4, ROW0 with iota's constant as well.
#define KECCAK_ROUND_BY_ROWS(A, E, RC, ROW0, ROW1, ROW2, ROW3, ROW4) \
    c0 = A##0 ^ A##5 ^ A##10 ^ A##15 ^ A##20;   \
    c1 = A##1 ^ A##6 ^ A##11 ^ A##16 ^ A##21;   \
    c2 = A##2 ^ A##7 ^ A##12 ^ A##17 ^ A##22;   \
    c3 = A##3 ^ A##8 ^ A##13 ^ A##18 ^ A##23;   \
    c4 = A##4 ^ A##9 ^ A##14 ^ A##19 ^ A##24;   \
    d0 = c4 ^ rotl64(c1, 1);                    \
    d1 = c0 ^ rotl64(c2, 1);                    \
    d2 = c1 ^ rotl64(c3, 1);                    \
    d3 = c2 ^ rotl64(c4, 1);                    \
    d4 = c3 ^ rotl64(c0, 1);                    \
    b0 = A##0 ^ d0;                             \
    b1 = rotl64(A##6 ^ d1, 44);                 \
    b2 = rotl64(A##12 ^ d2, 43);                \
    b3 = rotl64(A##18 ^ d3, 21);                \
    b4 = rotl64(A##24 ^ d4, 14);                \
    ROW0(E##0, E##1, E##2, E##3, E##4, RC)      \
    b0 = rotl64(A##3 ^ d3, 28);                 \
    b1 = rotl64(A##9 ^ d4, 20);                 \
    b2 = rotl64(A##10 ^ d0, 3);                 \
    b3 = rotl64(A##16 ^ d1, 45);                \
    b4 = rotl64(A##22 ^ d2, 61);                \
    ROW1(E##5, E##6, E##7, E##8, E##9)          \
    b0 = rotl64(A##1 ^ d1, 1);                  \
    b1 = rotl64(A##7 ^ d2, 6);                  \
    b2 = rotl64(A##13 ^ d3, 25);                \
    b3 = rotl64(A##19 ^ d4, 8);                 \
    b4 = rotl64(A##20 ^ d0, 18);                \
    ROW2(E##10, E##11, E##12, E##13, E##14)     \
    b0 = rotl64(A##4 ^ d4, 27);                 \
    b1 = rotl64(A##5 ^ d0, 36);                 \
    b2 = rotl64(A##11 ^ d1, 10);                \
    b3 = rotl64(A##17 ^ d2, 15);                \
    b4 = rotl64(A##23 ^ d3, 56);                \
    ROW3(E##15, E##16, E##17, E##18, E##19)     \
    b0 = rotl64(A##2 ^ d2, 62);                 \
    b1 = rotl64(A##8 ^ d3, 55);                 \
    b2 = rotl64(A##14 ^ d4, 39);                \
    b3 = rotl64(A##15 ^ d0, 41);                \
    b4 = rotl64(A##21 ^ d1, 2);                 \
    ROW4(E##20, E##21, E##22, E##23, E##24)

// Chi on the rows of the portable path, whose lanes 1, 2, 8, 12, 17 and 20
// are held complemented: each row's pattern of NOTs keeps them so.
#define PORTABLE_ROW0(E0, E1, E2, E3, E4, RC) \
    E0 = b0 ^ (b1 | b2) ^ (RC);               \
    E1 = b1 ^ (~b2 | b3);                 \
    E2 = b2 ^ (b3 & b4);                  \
    E3 = b3 ^ (b4 | b0);                  \
    E4 = b4 ^ (b0 & b1);
#define PORTABLE_ROW1(E0, E1, E2, E3, E4) \
    E0 = b0 ^ (b1 | b2);                  \
    E1 = b1 ^ (b2 & b3);                  \
    E2 = b2 ^ (b3 | ~b4);                 \
    E3 = b3 ^ (b4 | b0);                  \
    E4 = b4 ^ (b0 & b1);
#define PORTABLE_ROW2(E0, E1, E2, E3, E4) \
    E0 = b0 ^ (b1 | b2);                  \
    E1 = b1 ^ (b2 & b3);                  \
    E2 = b2 ^ (~b3 & b4);                 \
    E3 = ~b3 ^ (b4 | b0);                 \
    E4 = b4 ^ (b0 & b1);
#define PORTABLE_ROW3(E0, E1, E2, E3, E4) \
    E0 = b0 ^ (b1 & b2);                  \
    E1 = b1 ^ (b2 | b3);                  \
    E2 = b2 ^ (~b3 | b4);                 \
    E3 = ~b3 ^ (b4 & b0);                 \
    E4 = b4 ^ (b0 | b1);
#define PORTABLE_ROW4(E0, E1, E2, E3, E4) \
    E0 = b0 ^ (~b1 & b2);                 \
    E1 = ~b1 ^ (b2 | b3);                 \
    E2 = b2 ^ (b3 & b4);                  \
    E3 = b3 ^ (b4 | b0);                  \
    E4 = b4 ^ (b0 & b1);
#define KECCAK_ROUND(A, E, RC) \
    KECCAK_ROUND_BY_ROWS(A, E, RC, PORTABLE_ROW0, PORTABLE_ROW1, PORTABLE_ROW2, PORTABLE_ROW3, PORTABLE_ROW4)

// Each round is theta, then rho, pi and chi one output row at a time, which
// keeps few values live. Two rounds per pass swap the a and e lanes. The
// lanes 1, 2, 8, 12, 17 and 20 are held complemented during the rounds, so
// that chi needs 6 NOTs per round instead of 25.
void keccakf_portable(uint64_t lanes[25]) {
    uint64_t a0 = lane_to_host(lanes[0]);
    uint64_t a1 = ~lane_to_host(lanes[1]);
    uint64_t a2 = ~lane_to_host(lanes[2]);
    uint64_t a3 = lane_to_host(lanes[3]);
    uint64_t a4 = lane_to_host(lanes[4]);
    uint64_t a5 = lane_to_host(lanes[5]);
    uint64_t a6 = lane_to_host(lanes[6]);
    uint64_t a7 = lane_to_host(lanes[7]);
    uint64_t a8 = ~lane_to_host(lanes[8]);
    uint64_t a9 = lane_to_host(lanes[9]);
    uint64_t a10 = lane_to_host(lanes[10]);
    uint64_t a11 = lane_to_host(lanes[11]);
    uint64_t a12 = ~lane_to_host(lanes[12]);
    uint64_t a13 = lane_to_host(lanes[13]);
    uint64_t a14 = lane_to_host(lanes[14]);
    uint64_t a15 = lane_to_host(lanes[15]);
    uint64_t a16 = lane_to_host(lanes[16]);
    uint64_t a17 = ~lane_to_host(lanes[17]);
    uint64_t a18 = lane_to_host(lanes[18]);
    uint64_t a19 = lane_to_host(lanes[19]);
    uint64_t a20 = ~lane_to_host(lanes[20]);
    uint64_t a21 = lane_to_host(lanes[21]);
    uint64_t a22 = lane_to_host(lanes[22]);
    uint64_t a23 = lane_to_host(lanes[23]);
    uint64_t a24 = lane_to_host(lanes[24]);
    uint64_t e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    uint64_t c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
    for (int round = 0; round < 24; round += 2) {
        KECCAK_ROUND(a, e, kKeccakRoundConstants[round]);
        KECCAK_ROUND(e, a, kKeccakRoundConstants[round + 1]);
    }
    lanes[0] = lane_to_host(a0);
    lanes[1] = lane_to_host(~a1);
    lanes[2] = lane_to_host(~a2);
    lanes[3] = lane_to_host(a3);
    lanes[4] = lane_to_host(a4);
    lanes[5] = lane_to_host(a5);
    lanes[6] = lane_to_host(a6);
    lanes[7] = lane_to_host(a7);
    lanes[8] = lane_to_host(~a8);
    lanes[9] = lane_to_host(a9);
    lanes[10] = lane_to_host(a10);
    lanes[11] = lane_to_host(a11);
    lanes[12] = lane_to_host(~a12);
    lanes[13] = lane_to_host(a13);
    lanes[14] = lane_to_host(a14);
    lanes[15] = lane_to_host(a15);
    lanes[16] = lane_to_host(a16);
    lanes[17] = lane_to_host(~a17);
    lanes[18] = lane_to_host(a18);
    lanes[19] = lane_to_host(a19);
    lanes[20] = lane_to_host(~a20);
    lanes[21] = lane_to_host(a21);
    lanes[22] = lane_to_host(a22);
    lanes[23] = lane_to_host(a23);
    lanes[24] = lane_to_host(a24);
}

#undef KECCAK_ROUND

namespace {

// The input's lane n as the state holds its lanes: bytes in order.
inline uint64_t input_lane(const uint8_t* in, unsigned n) {
    uint64_t v;
    memcpy(&v, in + 8 * n, 8);
    return v;
}

// Whole blocks absorbed lane by lane in memory, for a path whose
// permutation takes the lanes from memory each time.
template <void (*Permute)(uint64_t lanes[25])>
void absorbEachBlock(uint64_t lanes[25], const uint8_t* in, size_t blocks, unsigned rateLanes) {
    for (; blocks > 0; --blocks, in += 8 * rateLanes) {
        for (unsigned n = 0; n < rateLanes; ++n) lanes[n] ^= input_lane(in, n);
        Permute(lanes);
    }
}

const KeccakPath kPortable = {"portable", keccakf_portable, absorbEachBlock<keccakf_portable>};

#ifdef MACHINEID_X86_PATHS

// The input's lanes join a path's own variables a0..a24 from the last lane
// of the rate down, as XOR_IN(n) does it for lane n.
#define ABSORB_CASE(n, XOR_IN) \
    case n + 1:                \
        XOR_IN(n);             \
        [[fallthrough]];
#define ABSORB_INPUT(XOR_IN)                                                                              \
    switch (rateLanes) {                                                                                  \
        ABSORB_CASE(24, XOR_IN) ABSORB_CASE(23, XOR_IN) ABSORB_CASE(22, XOR_IN) ABSORB_CASE(21, XOR_IN)   \
        ABSORB_CASE(20, XOR_IN) ABSORB_CASE(19, XOR_IN) ABSORB_CASE(18, XOR_IN) ABSORB_CASE(17, XOR_IN)   \
        ABSORB_CASE(16, XOR_IN) ABSORB_CASE(15, XOR_IN) ABSORB_CASE(14, XOR_IN) ABSORB_CASE(13, XOR_IN)   \
        ABSORB_CASE(12, XOR_IN) ABSORB_CASE(11, XOR_IN) ABSORB_CASE(10, XOR_IN) ABSORB_CASE(9, XOR_IN)    \
        ABSORB_CASE(8, XOR_IN) ABSORB_CASE(7, XOR_IN) ABSORB_CASE(6, XOR_IN) ABSORB_CASE(5, XOR_IN)       \
        ABSORB_CASE(4, XOR_IN) ABSORB_CASE(3, XOR_IN) ABSORB_CASE(2, XOR_IN) ABSORB_CASE(1, XOR_IN)       \
        ABSORB_CASE(0, XOR_IN)                                                                            \
        default:                                                                                          \
            break;                                                                                        \
    }

// The lanes one to a vector register, as the portable code keeps them in
// general registers: AVX-512 has 32 registers, enough for the state, a
// three-input logic instruction that does a column's parity in two steps
// and chi in one, and a rotate.
#define X3(a, b, c) _mm_ternarylogic_epi64(a, b, c, 0x96)  // a ^ b ^ c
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

#define LOAD_LANE(n) __m128i a##n = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + n));
#define STORE_LANE(n) _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + n), a##n);
#define EACH_LANE(M) M(0) M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) \
                     M(13) M(14) M(15) M(16) M(17) M(18) M(19) M(20) M(21) M(22) M(23) M(24)

#define VL_ROUNDS()                                                                              \
    for (int round = 0; round < 24; round += 2) {                                                \
        KECCAK_VL_ROUND(a, e, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rc + round)))     \
        KECCAK_VL_ROUND(e, a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rc + round + 1))) \
    }
#define XOR_LANE(n) a##n = XOR(a##n, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * n)))

// The state stays in its registers from block to block.
__attribute__((target("avx512f,avx512vl"))) void absorb_avx512vl(uint64_t lanes[25], const uint8_t* in, size_t blocks,
                                                                  unsigned rateLanes) {
    EACH_LANE(LOAD_LANE)
    __m128i e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    __m128i c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
    const uint64_t* rc = kKeccakRoundConstants;
    for (; blocks > 0; --blocks, in += 8 * rateLanes) {
        ABSORB_INPUT(XOR_LANE)
        VL_ROUNDS()
    }
    EACH_LANE(STORE_LANE)
}

// The permutation alone: one block of no lanes.
void keccakf_avx512vl(uint64_t lanes[25]) { absorb_avx512vl(lanes, nullptr, 1, 0); }

const KeccakPath kAvx512vl = {"avx512vl", keccakf_avx512vl, absorb_avx512vl};

// Chi as andn: each lane a ^ (~b & c) in two instructions, without
// complemented lanes.
#define KECCAK_BMI_ROW(E0, E1, E2, E3, E4) \
    E0 = b0 ^ (~b1 & b2);                 \
    E1 = b1 ^ (~b2 & b3);                 \
    E2 = b2 ^ (~b3 & b4);                 \
    E3 = b3 ^ (~b4 & b0);                 \
    E4 = b4 ^ (~b0 & b1);

#define KECCAK_BMI_ROW0(E0, E1, E2, E3, E4, RC) \
    KECCAK_BMI_ROW(E0, E1, E2, E3, E4)          \
    E0 ^= (RC);
#define KECCAK_BMI_ROUND(A, E, RC) \
    KECCAK_ROUND_BY_ROWS(A, E, RC, KECCAK_BMI_ROW0, KECCAK_BMI_ROW, KECCAK_BMI_ROW, KECCAK_BMI_ROW, KECCAK_BMI_ROW)

#define LOAD_WORD(n) uint64_t a##n = lanes[n];
#define XOR_WORD(n) a##n ^= input_lane(in, n)
#define STORE_WORD(n) lanes[n] = a##n;
#define BMI_ROUNDS()                                             \
    for (int round = 0; round < 24; round += 2) {                \
        KECCAK_BMI_ROUND(a, e, kKeccakRoundConstants[round])     \
        KECCAK_BMI_ROUND(e, a, kKeccakRoundConstants[round + 1]) \
    }

__attribute__((target("bmi,bmi2"))) void absorb_bmi2(uint64_t lanes[25], const uint8_t* in, size_t blocks, unsigned rateLanes) {
    EACH_LANE(LOAD_WORD)
    uint64_t e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    uint64_t c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
    for (; blocks > 0; --blocks, in += 8 * rateLanes) {
        ABSORB_INPUT(XOR_WORD)
        BMI_ROUNDS()
    }
    EACH_LANE(STORE_WORD)
}

// The permutation alone: one block of no lanes.
void keccakf_bmi2(uint64_t lanes[25]) { absorb_bmi2(lanes, nullptr, 1, 0); }

const KeccakPath kBmi2 = {"bmi2", keccakf_bmi2, absorb_bmi2};

#endif

}  // namespace

const KeccakPathChoice* keccakPaths(size_t* count) {
    static const KeccakPathChoice paths[] = {
        {&kPortable, true},
#ifdef MACHINEID_X86_PATHS
        {&kBmi2, cpuHasBmi2()},
        {&kAvx512vl, cpuHasAvx512vl()},
#endif
    };
    *count = sizeof paths / sizeof paths[0];
    return paths;
}

const KeccakPath* chooseKeccakPath(const char* name) {
    size_t count = 0;
    const KeccakPathChoice* paths = keccakPaths(&count);
    for (size_t k = 0; name && k < count; ++k)
        if (paths[k].supported && strcmp(paths[k].path->name, name) == 0) return paths[k].path;
    return lastSupported(keccakPaths);
}

const KeccakPath& keccakPath() {
    static const KeccakPath* const chosen = chooseKeccakPath(secure_getenv("MACHINEID_KECCAK_PATH"));
    return *chosen;
}

}  // namespace machineid
