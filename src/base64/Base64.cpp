// CBase64: the codec object, its buffers and its steps. Texts go through
// the block kernels of the path this CPU runs unless a derived class
// replaces a step; then they go group by group through the virtual slots.
#include "machineid/Base64.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <typeinfo>

#include "base64_paths.h"

using machineid::Base64Path;

namespace {

// Texts longer than this are trimmed to their exact size by EncodedMessage.
const size_t kTrimAbove = 0x800000;

// Next multiple of 4096 strictly above size; 0 when that does not fit in
// 32 bits.
unsigned roundedCapacity(unsigned size) {
    uint64_t cap = ((static_cast<uint64_t>(size) >> 12) + 1) << 12;
    return cap > 0xFFFFFFFFu ? 0 : static_cast<unsigned>(cap);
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

unsigned CBase64::Encode(unsigned char* data, unsigned len) { return EncodeWith(machineid::base64Path(), data, len); }

unsigned CBase64::EncodeWith(const Base64Path& path, unsigned char* data, unsigned len) {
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
        encodeGroups(path, data, len);
        m_EncodedBuffer[m_EncodedLength] = '\0';
    }
    m_DecodedBuffer = owned;
    m_DecodedLength = 0;
    return m_EncodedLength;
}

void CBase64::encodeGroups(const Base64Path& path, const unsigned char* data, unsigned len) {
    unsigned p = 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(m_EncodedBuffer);
    if (!stepsReplaced()) {
        // No step is replaced: the path encodes the full groups, with the
        // same result as the group-by-group way below.
        p = static_cast<unsigned>(path.encode(data, len, out + m_EncodedLength));
        m_EncodedLength += p / 3 * 4;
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
    memcpy(m_DecodeTable, machineid::base64DecodeValues(), sizeof m_DecodeTable);
    m_Init = true;
}

bool CBase64::_IsBadMimeChar(unsigned char c) { return machineid::isMimeSpace(c); }

bool CBase64::stepsReplaced() const { return typeid(*this) != typeid(CBase64); }

unsigned CBase64::filterIntoTextSide(const Base64Path& path, const unsigned char* text, unsigned len) {
    AllocEncode(len);
    unsigned pads = 0;
    if (m_EncodedBuffer)
        m_EncodedLength = static_cast<unsigned>(path.filter(text, len, reinterpret_cast<unsigned char*>(m_EncodedBuffer), &pads));
    return pads;
}

void CBase64::SetEncodeBuffer(unsigned char* text, unsigned len) {
    if (!stepsReplaced()) {
        filterIntoTextSide(machineid::base64Path(), text, len);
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

void CBase64::Decode(unsigned char* text, unsigned len) { DecodeWith(machineid::base64Path(), text, len); }

void CBase64::DecodeWith(const Base64Path& path, unsigned char* text, unsigned len) {
    if (len >= kMaxDecodeLength) {
        m_DecodedLength = 0;
        return;
    }
    if (!m_Init) _Init();
    // Every "=" of the caller's text, white space and all, takes one byte off.
    unsigned pads = 0;
    if (!stepsReplaced()) {
        pads = filterIntoTextSide(path, text, len);  // filter and count in one pass
    } else {
        SetEncodeBuffer(text, len);
        for (unsigned k = 0; k < len; ++k) pads += text[k] == '=';
    }
    AllocDecode(len);
    if (!m_DecodedBuffer) return;
    decodeGroups(path, reinterpret_cast<const unsigned char*>(m_EncodedBuffer), m_EncodedLength);
    m_DecodedLength = pads < m_DecodedLength ? m_DecodedLength - pads : 0;
}

void CBase64::decodeGroups(const Base64Path& path, const unsigned char* text, unsigned len) {
    unsigned i = 0;
    unsigned char* out = m_DecodedBuffer;
    if (!stepsReplaced()) {
        // No step is replaced: the path decodes the full groups, with the
        // same result as the group-by-group way below.
        i = static_cast<unsigned>(path.decode(text, len, out + m_DecodedLength));
        m_DecodedLength += i / 4 * 3;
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
