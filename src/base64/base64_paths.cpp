// The codec's block kernels: the portable encoder, decoder and white-space
// filter, the SSE2 filter, the AVX2 encoder and decoder, the AVX-512 VBMI2
// filter, and the list of paths built from them.
#include "base64_paths.h"

#include <stdint.h>
#include <string.h>

#ifdef MACHINEID_X86_PATHS
#include <immintrin.h>
#endif

namespace machineid {

namespace {

constexpr bool isLittleEndian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

struct DecodeTable {
    unsigned char values[256];
    constexpr DecodeTable() : values() {
        for (int c = 0; c < 256; ++c) values[c] = 254;
        for (int i = 0; i < 64; ++i) {
            values[static_cast<unsigned char>(Base64Digits[i])] = static_cast<unsigned char>(i);
            values[static_cast<unsigned char>(Base64Digits[i]) + 0x80] = static_cast<unsigned char>(i);
        }
        values[0x3D] = values[0xBD] = 255;
    }
};
constexpr DecodeTable kDecode;

// Two Base64 characters for every 12-bit value, in memory order, so that one
// group of three bytes takes two look-ups and one store.
struct PairTable {
    uint16_t pairs[4096];
    constexpr PairTable() : pairs() {
        for (int v = 0; v < 4096; ++v) {
            const unsigned first = static_cast<unsigned char>(Base64Digits[v >> 6]);
            const unsigned second = static_cast<unsigned char>(Base64Digits[v & 63]);
            pairs[v] = static_cast<uint16_t>(isLittleEndian() ? second << 8 | first : first << 8 | second);
        }
    }
};
constexpr PairTable kPairs;

// Three bytes in, four characters out.
inline void encodeGroup(const unsigned char* in, unsigned char* out) {
    const unsigned v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
    const uint16_t pair[2] = {kPairs.pairs[v >> 12], kPairs.pairs[v & 0xFFF]};
    memcpy(out, pair, 4);
}

// A character's contribution to a decoded group, shifted into place: the
// low six bits of its value, and for the third and fourth places a pad as 0.
struct GroupTables {
    uint32_t place[4][256];
    bool space[256];
    constexpr GroupTables() : place(), space() {
        for (int c = 0; c < 256; ++c) {
            const unsigned v = kDecode.values[c];
            place[0][c] = (v & 0x3F) << 18;
            place[1][c] = (v & 0x3F) << 12;
            place[2][c] = (v == 255 ? 0 : v & 0x3F) << 6;
            place[3][c] = v == 255 ? 0 : v & 0x3F;
            space[c] = isMimeSpace(static_cast<unsigned>(c));
        }
    }
};
constexpr GroupTables kGroups;

// The 24 bits of one group of four characters.
inline uint32_t groupValue(const unsigned char* c) {
    return kGroups.place[0][c[0]] | kGroups.place[1][c[1]] | kGroups.place[2][c[2]] | kGroups.place[3][c[3]];
}

// The three bytes of one group of four characters in one four-byte store,
// whose fourth byte is scratch.
inline void storeGroupAndOne(const unsigned char* c, unsigned char* dst) {
    const uint32_t v = groupValue(c) << 8;
    const uint32_t big = isLittleEndian() ? __builtin_bswap32(v) : v;
    memcpy(dst, &big, 4);
}

size_t portableEncode(const unsigned char* in, size_t len, unsigned char* out) {
    size_t p = 0;
    for (; p + 12 <= len; p += 12, out += 16) {  // four groups a pass
        encodeGroup(in + p, out);
        encodeGroup(in + p + 3, out + 4);
        encodeGroup(in + p + 6, out + 8);
        encodeGroup(in + p + 9, out + 12);
    }
    for (; p + 3 <= len; p += 3, out += 4) encodeGroup(in + p, out);
    return p;
}

size_t portableDecode(const unsigned char* in, size_t len, unsigned char* out) {
    size_t i = 0;
    // While another full group follows, a four-byte store is safe: its
    // fourth byte is overwritten by the next group.
    for (; i + 8 <= len; i += 4, out += 3) storeGroupAndOne(in + i, out);
    for (; i + 4 <= len; i += 4, out += 3) {
        const uint32_t v = groupValue(in + i);
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
    }
    return i;
}

size_t portableFilter(const unsigned char* in, size_t len, unsigned char* out, unsigned* pads) {
    size_t n = 0;
    unsigned equals = 0;
    for (size_t k = 0; k < len; ++k) {
        out[n] = in[k];
        n += !kGroups.space[in[k]];
        equals += in[k] == '=';
    }
    *pads += equals;
    return n;
}

const Base64Path kPortable = {"portable", portableEncode, portableDecode, portableFilter};

#ifdef MACHINEID_X86_PATHS

// Sixteen characters at a time while none is 32 or below, where all white
// space is; a block with such a character goes one by one.
size_t sse2Filter(const unsigned char* in, size_t len, unsigned char* out, unsigned* pads) {
    const __m128i space = _mm_set1_epi8(32);
    const __m128i pad = _mm_set1_epi8('=');
    size_t k = 0, n = 0;
    unsigned equals = 0;
    for (; k + 16 <= len; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space)) != 0) {
            n += portableFilter(in + k, 16, out + n, &equals);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
        n += 16;
        const unsigned padMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pad)));
        if (padMask != 0) equals += static_cast<unsigned>(__builtin_popcount(padMask));  // rare: the end
    }
    n += portableFilter(in + k, len - k, out + n, &equals);
    *pads += equals;
    return n;
}

const Base64Path kSse2 = {"sse2", portableEncode, portableDecode, sse2Filter};

// Encoding and decoding as W. Muła and D. Lemire describe them for AVX2:
// 24 bytes to 32 characters with one shuffle, two multiplies and a table
// look-up by shuffle; 32 characters back to 24 bytes, checked against the
// alphabet by two nibble tables.

// Whole blocks of 24 bytes while at least 28 remain to be read (the loads
// take 16 bytes from 12 on); returns the bytes consumed.
__attribute__((target("avx2"))) size_t avx2EncodeBlocks(const unsigned char* in, size_t len, unsigned char* out) {
    const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shift = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t p = 0;
    for (; p + 28 <= len; p += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 12));
        __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
        const __m256i t0 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i t1 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(t0, t1);
        __m256i reduced = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i letters = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        reduced = _mm256_or_si256(reduced, _mm256_and_si256(letters, _mm256_set1_epi8(13)));
        v = _mm256_add_epi8(_mm256_shuffle_epi8(shift, reduced), indices);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
    }
    return p;
}

// Whole blocks of 32 characters while each holds characters of the alphabet
// only; returns the characters consumed. Each block's 32-byte store writes
// eight bytes of scratch after its 24.
__attribute__((target("avx2"))) size_t avx2DecodeBlocks(const unsigned char* in, size_t len, unsigned char* out) {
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
        if (!_mm256_testz_si256(lo, hi)) break;  // something outside the alphabet
        const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
        const __m256i values = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiNibbles)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), gather);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return i;
}

size_t avx2Encode(const unsigned char* in, size_t len, unsigned char* out) {
    const size_t wide = avx2EncodeBlocks(in, len, out);
    return wide + portableEncode(in + wide, len - wide, out + wide / 3 * 4);
}

// Blocks of the alphabet go the wide way while three more groups follow to
// overwrite the scratch; a block with anything else in it goes group by
// group, and so does the end.
size_t avx2Decode(const unsigned char* in, size_t len, unsigned char* out) {
    size_t i = 0;
    unsigned char* dst = out;
    while (i + 44 <= len) {
        const size_t wide = avx2DecodeBlocks(in + i, len - i - 12, dst);
        i += wide;
        dst += wide / 4 * 3;
        if (i + 44 > len) break;
        portableDecode(in + i, 32, dst);  // the block that stopped the wide way
        i += 32;
        dst += 24;
    }
    return i + portableDecode(in + i, len - i, dst);
}

const Base64Path kAvx2 = {"avx2", avx2Encode, avx2Decode, sse2Filter};

// White space dropped 64 characters at a time with a compressing store.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) size_t avx512Filter(const unsigned char* in, size_t len, unsigned char* out,
                                                                           unsigned* pads) {
    size_t i = 0, n = 0;
    unsigned equals = 0;
    for (; i + 64 <= len; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __mmask64 space = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(7)), _mm512_set1_epi8(6)) |
                                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
        const __mmask64 keep = ~space;
        _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi8(keep, v));
        n += static_cast<size_t>(__builtin_popcountll(keep));
        equals += static_cast<unsigned>(__builtin_popcountll(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('='))));
    }
    *pads += equals;
    return n + sse2Filter(in + i, len - i, out + n, pads);
}

const Base64Path kAvx512 = {"avx512vbmi2", avx2Encode, avx2Decode, avx512Filter};

#endif

}  // namespace

const Base64PathChoice* base64Paths(size_t* count) {
    static const Base64PathChoice paths[] = {
        {&kPortable, true},
#ifdef MACHINEID_X86_PATHS
        {&kSse2, true},  // every x86-64 CPU has SSE2
        {&kAvx2, cpuHasAvx2()},
        {&kAvx512, cpuHasAvx512vbmi2()},
#endif
    };
    *count = sizeof paths / sizeof paths[0];
    return paths;
}

const unsigned char* base64DecodeValues() { return kDecode.values; }

const Base64Path& base64Path() {
    static const Base64Path* const chosen = lastSupported(base64Paths);
    return *chosen;
}

}  // namespace machineid
