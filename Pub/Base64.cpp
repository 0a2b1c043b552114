#include "Base64.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <typeinfo>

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

// Two Base64 characters for every 12-bit value, in memory order, so that one
// group of three bytes takes two look-ups and one store.
struct PairTable {
    uint16_t pairs[4096];
    constexpr PairTable() : pairs() {
        for (int v = 0; v < 4096; ++v) {
            const unsigned first = static_cast<unsigned char>(Base64Digits[v >> 6]);
            const unsigned second = static_cast<unsigned char>(Base64Digits[v & 63]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            pairs[v] = static_cast<uint16_t>(first << 8 | second);
#else
            pairs[v] = static_cast<uint16_t>(second << 8 | first);
#endif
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

}  // namespace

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
    // A missing buffer with a recorded capacity (after a failed allocation
    // or DetachMessage) is allocated again rather than left missing.
    if (m_EncodedCapacity < size || (!m_EncodedBuffer && m_EncodedCapacity != 0)) {
        if (m_EncodedBuffer) {
            free(m_EncodedBuffer);
            m_EncodedBuffer = nullptr;
        }
        m_EncodedCapacity = roundedCapacity(size);
        if (m_EncodedCapacity != 0) m_EncodedBuffer = static_cast<char*>(calloc(m_EncodedCapacity, 1));
    }
    m_EncodedLength = 0;
}

unsigned CBase64::Encode(unsigned char* data, unsigned len) {
    if (len >= kMaxEncodeLength) {
        m_EncodedLength = 0;
        if (m_EncodedBuffer) m_EncodedBuffer[0] = '\0';
        return 0;
    }
    m_DecodedBuffer = data;
    m_DecodedLength = len;
    AllocEncode(2 * len);
    if (m_EncodedBuffer) {
        encodeGroups(data, len);
        m_EncodedBuffer[m_EncodedLength] = '\0';
    }
    m_DecodedBuffer = nullptr;
    m_DecodedLength = 0;
    return m_EncodedLength;
}

void CBase64::encodeGroups(const unsigned char* data, unsigned len) {
    unsigned p = 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(m_EncodedBuffer);
    if (typeid(*this) == typeid(CBase64)) {
        // No step is replaced: encode the full groups directly, with the same
        // result as the group-by-group path below.
        unsigned char* dst = out + m_EncodedLength;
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
