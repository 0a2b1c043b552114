/*
 * Encodes, decodes and filters the front of a text in wide blocks and leaves the rest to the
 * caller. A kernel returns how much input it consumed, so the caller goes on from that offset, and
 * a return of 0 means that all the work is still to do. base64Paths lists the kernel sets with
 * whether this CPU can run them, and base64Path picks one from that list once and keeps it. The
 * wide kernels make no check of the CPU themselves, so the list must be consulted before one is
 * called.
 */
#include "base64_simd.h"

#if defined(__x86_64__) && !defined(MACHINEID_PORTABLE_ONLY)
#define MACHINEID_X86_PATHS 1
#include <immintrin.h>
#endif

namespace {

// The portable path does no block work: the codec's own group loops do it.
size_t portableEncode(const unsigned char*, size_t, unsigned char*) { return 0; }
size_t portableDecode(const unsigned char*, size_t, unsigned char*) { return 0; }
// *written is set even though nothing is copied, so the caller can add it without a special case;
// *pads is a running sum and stays as it was.
size_t portableFilter(const unsigned char*, size_t, unsigned char*, size_t* written, unsigned*) {
    *written = 0;
    return 0;
}

const Base64Path kPortable = {"portable", portableEncode, portableDecode, portableFilter};

#ifdef MACHINEID_X86_PATHS

// Encoding and decoding as W. Muła and D. Lemire describe them for AVX2:
// 24 bytes to 32 characters with one shuffle, two multiplies and a table
// look-up by shuffle; 32 characters back to 24 bytes, checked against the
// alphabet by two nibble tables.

__attribute__((target("avx2"))) size_t avx2Encode(const unsigned char* in, size_t len, unsigned char* out) {
    // Lays bytes b0 b1 b2 out as b1 b0 b2 b1, so that each of the four six-bit fields lies whole
    // inside one 16-bit word.
    const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shift = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t p = 0;
    // The second load ends at p + 28 though 24 bytes are consumed: with len 28 one pass runs and 4
    // bytes are left over.
    for (; p + 28 <= len; p += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 12));
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
        // Multiplying by a power of two shifts each word by its own amount: the high half moves
        // fields one and three right by 10 and 6, the low half below moves fields two and four
        // left by 4 and 8. "Man" gives 19, 22, 5, 46.
        const __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(t0, t1);
        // Turns an index into a slot of shift: 0 to 51 become 0, 52 to 63 become 1 to 12, and the
        // capitals are then set to 13. Index 19 takes slot 13, and 'A' + 19 is 'T'.
        __m256i reduced = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i letters = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        reduced = _mm256_or_si256(reduced, _mm256_and_si256(letters, _mm256_set1_epi8(13)));
        v = _mm256_add_epi8(_mm256_shuffle_epi8(shift, reduced), indices);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    }
    return p;
}

__attribute__((target("avx2"))) size_t avx2Decode(const unsigned char* in, size_t len, unsigned char* out) {
    const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                                           0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                                           0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 32 <= len; i += 32, out += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(v, nibble));
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        // A character passes when its two table entries share no bit. For "=" (0x3D) they are 0x1B
        // and 0x02, which share 0x02, so the loop stops before anything of this block is stored.
        if (!_mm256_testz_si256(lo, hi)) break;  // something outside the alphabet
        const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
        // The high nibble picks the offset to add, and "/" steps down one slot because it shares
        // nibble 2 with "+": 47 + 16 is 63, 43 + 19 is 62.
        const __m256i values = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles)));
        // Joins neighbours into 12 bits, then 24: 19, 22, 5, 46 become 1238 and 366, then
        // 0x4D616E, which pack stores high byte first as "Man".
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), gather);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return i;
}

const Base64Path kAvx2 = {"avx2", avx2Encode, avx2Decode, portableFilter};

// White space dropped 64 characters at a time with a compressing store.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) size_t avx512Filter(const unsigned char* in, size_t len, unsigned char* out,
                                                                           size_t* written, unsigned* pads) {
    size_t i = 0, n = 0;
    unsigned equals = 0;
    for (; i + 64 <= len; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __mmask64 space = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(7)), _mm512_set1_epi8(6)) |
                                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
        const __mmask64 keep = ~space;
        // Writes 64 bytes whatever was kept. n never passes i, so the store ends within the len
        // characters of out, and the next block overwrites the surplus.
        _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi8(keep, v));
        n += static_cast<size_t>(__builtin_popcountll(keep));
        equals += static_cast<unsigned>(__builtin_popcountll(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('='))));
    }
    *written = n;
    *pads += equals;
    return i;
}

const Base64Path kAvx512 = {"avx512vbmi2", avx2Encode, avx2Decode, avx512Filter};

#endif

}  // namespace

const Base64PathChoice* base64Paths(size_t* count) {
    static const Base64PathChoice paths[] = {
        {&kPortable, true},
#ifdef MACHINEID_X86_PATHS
        {&kAvx2, cpuHasAvx2()},
        {&kAvx512, cpuHasAvx512vbmi2()},
#endif
    };
    *count = sizeof paths / sizeof paths[0];
    return paths;
}

const Base64Path& base64Path() {
    static const Base64Path* const chosen = lastSupported(base64Paths);
    return *chosen;
}
