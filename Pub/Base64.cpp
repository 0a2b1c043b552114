#include "Base64.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <typeinfo>

#include "base64_simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Texts longer than this are trimmed to their exact size by EncodedMessage.
const size_t kTrimAbove = 0x800000;

// Next multiple of 4096 strictly above size; 0 when that does not fit in
// 32 bits.
unsigned roundedCapacity(unsigned size) {
    uint64_t cap = ((static_cast<uint64_t>(size) >> 12) + 1) << 12;
    return cap > 0xFFFFFFFFu ? 0 : static_cast<unsigned>(cap);
}

constexpr bool isLittleEndian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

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

// Makes sure buffer holds size bytes: a buffer below that capacity, or a
// missing one with a recorded capacity (after a failed allocation or
// DetachMessage), is replaced by a zeroed one of the next 4096-byte step.
template <class T>
void growBuffer(T*& buffer, unsigned& capacity, unsigned size) {
    if (capacity < size || (!buffer && capacity != 0)) {
        free(buffer);
        buffer = nullptr;
        capacity = roundedCapacity(size);
        if (capacity != 0) buffer = static_cast<T*>(calloc(capacity, 1));
    }
}

// White space that mail transport puts into Base64 text.
constexpr bool isMimeSpace(unsigned c) { return (c >= 7 && c <= 13) || c == 32; }

// The six-bit value of each character: the alphabet, also with the top bit
// set; 255 for "=" and 0xBD; 254 for anything else.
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

// Copies text to out without its white space and counts its "=" characters.
// Returns the number of characters copied.
unsigned filterText(const unsigned char* text, unsigned len, unsigned char* out, unsigned* pads) {
    unsigned equals = 0;
    size_t written = 0;
    unsigned k = len >= 64 ? static_cast<unsigned>(base64Path().filter(text, len, out, &written, &equals)) : 0;
    unsigned n = static_cast<unsigned>(written);
    auto oneByOne = [&](unsigned end) {
        for (; k < end; ++k) {
            out[n] = text[k];
            n += !kGroups.space[text[k]];
            equals += text[k] == '=';
        }
    };
#if defined(__SSE2__)
    // Sixteen at a time while no byte is 32 or below, where all white space is.
    const __m128i space = _mm_set1_epi8(32);
    const __m128i pad = _mm_set1_epi8('=');
    while (k + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space)) != 0) {
            oneByOne(k + 16);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), v);
        n += 16;
        k += 16;
        const unsigned padMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pad)));
        if (padMask != 0) equals += static_cast<unsigned>(__builtin_popcount(padMask));  // rare: the end
    }
#endif
    oneByOne(len);
    *pads = equals;
    return n;
}

}  // namespace

unsigned char CBase64::m_DecodeTable[256];
bool CBase64::m_Init = false;

CBase64::CBase64()
    : m_DecodedBuffer(nullptr),
      m_EncodedBuffer(nullptr),
      m_DecodedCapacity(0),
      m_EncodedCapacity(0),
      m_DecodedLength(0),
      m_EncodedLength(0) {}

CBase64::~CBase64() { ReleaseMem(); }

void CBase64::ReleaseMem() {
    if (m_DecodedBuffer) {
        free(m_DecodedBuffer);
        m_DecodedBuffer = nullptr;
    }
    if (m_EncodedBuffer) {
        free(m_EncodedBuffer);
        m_EncodedBuffer = nullptr;
    }
}

char* CBase64::DetachMessage() {
    char* text = m_EncodedBuffer;
    m_EncodedBuffer = nullptr;
    return text;
}

void CBase64::AllocEncode(unsigned size) {
    growBuffer(m_EncodedBuffer, m_EncodedCapacity, size);
    m_EncodedLength = 0;
}

void CBase64::AllocDecode(unsigned size) {
    growBuffer(m_DecodedBuffer, m_DecodedCapacity, size);
    m_DecodedLength = 0;
}

unsigned CBase64::Encode(unsigned char* data, unsigned len) {
    if (len >= kMaxEncodeLength) {
        m_EncodedLength = 0;
        if (m_EncodedBuffer) m_EncodedBuffer[0] = '\0';
        return 0;
    }
    // The binary side refers to the caller's data for the call; a buffer of
    // its own that an earlier decode left there is kept aside, emptied.
    unsigned char* const owned = m_DecodedBuffer;
    m_DecodedBuffer = data;
    m_DecodedLength = len;
    AllocEncode(2 * len);
    if (m_EncodedBuffer) {
        encodeGroups(data, len);
        m_EncodedBuffer[m_EncodedLength] = '\0';
    }
    m_DecodedBuffer = owned;
    m_DecodedLength = 0;
    return m_EncodedLength;
}

void CBase64::encodeGroups(const unsigned char* data, unsigned len) {
    unsigned p = 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(m_EncodedBuffer);
    if (!stepsReplaced()) {
        // No step is replaced: encode the full groups directly, with the same
        // result as the group-by-group path below.
        unsigned char* dst = out + m_EncodedLength;
        if (len >= 28) {  // short inputs, the digests among them, skip the wide path
            const size_t wide = base64Path().encode(data, len, dst);
            p += static_cast<unsigned>(wide);
            dst += wide / 3 * 4;
        }
        for (; p + 12 <= len; p += 12, dst += 16) {  // four groups a pass
            encodeGroup(data + p, dst);
            encodeGroup(data + p + 3, dst + 4);
            encodeGroup(data + p + 6, dst + 8);
            encodeGroup(data + p + 9, dst + 12);
        }
        for (; p + 3 <= len; p += 3, dst += 4) encodeGroup(data + p, dst);
        m_EncodedLength = static_cast<unsigned>(dst - out);
    }
    TempBucket bucket;
    for (; p + 3 <= len; p += 3) {
        bucket.Clear();
        memcpy(bucket.bytes, data + p, 3);
        bucket.count = 3;
        _EncodeToBuffer(bucket, out + m_EncodedLength);
        m_EncodedLength += 4;
    }
    if (p < len) {
        bucket.Clear();
        bucket.count = static_cast<unsigned char>(len - p);
        memcpy(bucket.bytes, data + p, bucket.count);
        _EncodeToBuffer(bucket, out + m_EncodedLength);
        m_EncodedLength += 4;
    }
}

void CBase64::Encode(char* text) {
    if (text) CBase64::Encode(reinterpret_cast<unsigned char*>(text), static_cast<unsigned>(strlen(text)));
}

void CBase64::Decode(char* text) {
    if (text) CBase64::Decode(reinterpret_cast<unsigned char*>(text), static_cast<unsigned>(strlen(text)));
}

void CBase64::_Init() {
    memcpy(m_DecodeTable, kDecode.values, sizeof m_DecodeTable);
    m_Init = true;
}

bool CBase64::_IsBadMimeChar(unsigned char c) { return isMimeSpace(c); }

bool CBase64::stepsReplaced() const { return typeid(*this) != typeid(CBase64); }

unsigned CBase64::filterIntoTextSide(const unsigned char* text, unsigned len) {
    AllocEncode(len);
    unsigned pads = 0;
    if (m_EncodedBuffer) m_EncodedLength = filterText(text, len, reinterpret_cast<unsigned char*>(m_EncodedBuffer), &pads);
    return pads;
}

void CBase64::SetEncodeBuffer(unsigned char* text, unsigned len) {
    if (!stepsReplaced()) {
        filterIntoTextSide(text, len);
        return;
    }
    AllocEncode(len);
    if (!m_EncodedBuffer) return;
    unsigned n = 0;
    for (unsigned k = 0; k < len; ++k) {
        if (!_IsBadMimeChar(text[k])) m_EncodedBuffer[n++] = static_cast<char>(text[k]);
    }
    m_EncodedLength = n;
}

void CBase64::SetDecodeBuffer(unsigned char* data, unsigned len) {
    AllocDecode(len);
    if (!m_DecodedBuffer) return;
    if (len != 0) memmove(m_DecodedBuffer, data, len);
    m_DecodedLength = len;
}

unsigned char* CBase64::DecodedMessage(unsigned* len) const {
    if (len) *len = m_DecodedLength;
    return m_DecodedBuffer;
}

unsigned char* CBase64::DecodedMessage() const { return m_DecodedBuffer; }

void CBase64::Decode(unsigned char* text, unsigned len) {
    if (len >= kMaxDecodeLength) {
        m_DecodedLength = 0;
        return;
    }
    if (!m_Init) _Init();
    // Every "=" of the caller's text, white space and all, takes one byte off.
    unsigned pads = 0;
    if (!stepsReplaced()) {
        pads = filterIntoTextSide(text, len);  // filter and count in one pass
    } else {
        SetEncodeBuffer(text, len);
        for (unsigned k = 0; k < len; ++k) pads += text[k] == '=';
    }
    AllocDecode(len);
    if (!m_DecodedBuffer) return;
    decodeGroups(reinterpret_cast<const unsigned char*>(m_EncodedBuffer), m_EncodedLength);
    m_DecodedLength = pads < m_DecodedLength ? m_DecodedLength - pads : 0;
}

void CBase64::decodeGroups(const unsigned char* text, unsigned len) {
    unsigned i = 0;
    unsigned char* out = m_DecodedBuffer;
    if (!stepsReplaced()) {
        // No step is replaced: decode the full groups directly, with the same
        // result as the group-by-group path below.
        unsigned char* dst = out + m_DecodedLength;
        // Whole blocks of the alphabet go the wide path, while three more
        // groups follow to overwrite its scratch; a block with anything
        // else in it goes group by group.
        while (i + 44 <= len) {
            const size_t wide = base64Path().decode(text + i, len - i - 12, dst);
            i += static_cast<unsigned>(wide);
            dst += wide / 4 * 3;
            if (i + 44 > len) break;
            for (const unsigned end = i + 32; i < end; i += 4, dst += 3) storeGroupAndOne(text + i, dst);
        }
        // While another full group follows, a four-byte store is safe: its
        // fourth byte is overwritten by the next group.
        for (; i + 8 <= len; i += 4, dst += 3) storeGroupAndOne(text + i, dst);
        for (; i + 4 <= len; i += 4, dst += 3) {
            const uint32_t v = groupValue(text + i);
            dst[0] = static_cast<unsigned char>(v >> 16);
            dst[1] = static_cast<unsigned char>(v >> 8);
            dst[2] = static_cast<unsigned char>(v);
        }
        m_DecodedLength = static_cast<unsigned>(dst - out);
    }
    TempBucket bucket;
    for (; i + 4 <= len; i += 4) {
        bucket.Clear();
        for (int k = 0; k < 4; ++k) bucket.bytes[k] = m_DecodeTable[text[i + k]];
        if (bucket.bytes[2] == 255) bucket.bytes[2] = 0;
        if (bucket.bytes[3] == 255) bucket.bytes[3] = 0;
        bucket.count = 4;
        _DecodeToBuffer(bucket, out + m_DecodedLength);
        m_DecodedLength += 3;
    }
    const unsigned rest = len - i;
    if (rest != 0) {
        // A short final group counts its data characters for the whole bytes
        // they carry, and each "=" for one, which the pad count takes back.
        bucket.Clear();
        bool anyData = false;
        for (unsigned k = 0; k < rest; ++k) {
            const unsigned char v = m_DecodeTable[text[i + k]];
            bucket.bytes[k] = v == 255 ? 0 : v;
            anyData = anyData || text[i + k] != '=';
            ++bucket.count;
        }
        _DecodeToBuffer(bucket, out + m_DecodedLength);
        m_DecodedLength += rest - (anyData ? 1 : 0);
    }
}

void CBase64::_DecodeRaw(TempBucket& out, const TempBucket& in) {
    out.bytes[0] = static_cast<unsigned char>((in.bytes[0] << 2) | ((in.bytes[1] >> 4) & 0x03));
    out.bytes[1] = static_cast<unsigned char>((in.bytes[1] << 4) | ((in.bytes[2] >> 2) & 0x0F));
    out.bytes[2] = static_cast<unsigned char>((in.bytes[2] << 6) | (in.bytes[3] & 0x3F));
}

int CBase64::_DecodeToBuffer(const TempBucket& in, unsigned char* out) {
    TempBucket raw;
    raw.Clear();
    _DecodeRaw(raw, in);
    int real = 0;
    for (int k = 0; k < 3; ++k) {
        out[k] = raw.bytes[k];
        real += raw.bytes[k] != 0xFF;
    }
    return real;
}

void CBase64::_EncodeRaw(TempBucket& out, const TempBucket& in) {
    out.bytes[0] = static_cast<unsigned char>(in.bytes[0] >> 2);
    out.bytes[1] = static_cast<unsigned char>(((in.bytes[0] << 4) | (in.bytes[1] >> 4)) & 0x3F);
    out.bytes[2] = static_cast<unsigned char>(((in.bytes[1] << 2) | (in.bytes[2] >> 6)) & 0x3F);
    out.bytes[3] = static_cast<unsigned char>(in.bytes[2] & 0x3F);
}

void CBase64::_EncodeToBuffer(const TempBucket& in, unsigned char* out) {
    TempBucket raw;
    raw.Clear();
    _EncodeRaw(raw, in);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(Base64Digits[raw.bytes[i]]);
    switch (in.count) {
        case 1:
            out[2] = '=';
            out[3] = '=';
            break;
        case 2:
            out[3] = '=';
            break;
        default:
            break;
    }
}

char* CBase64::EncodedMessage() {
    if (!m_EncodedBuffer) return nullptr;
    const size_t n = strnlen(m_EncodedBuffer, m_EncodedCapacity);
    if (m_EncodedCapacity > n + 1 && n > kTrimAbove) {
        char* exact = static_cast<char*>(malloc(n + 1));
        if (exact) {
            memcpy(exact, m_EncodedBuffer, n + 1);
            free(m_EncodedBuffer);
            m_EncodedBuffer = exact;
            m_EncodedCapacity = static_cast<unsigned>(n + 1);
        }
    }
    return m_EncodedBuffer;
}
