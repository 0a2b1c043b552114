// Helpers shared by the codec fuzz targets.
#ifndef FUZZ_COMMON_H
#define FUZZ_COMMON_H

#include <stdlib.h>

#include <vector>

#include "Base64.h"

// Replaces no step, yet takes the group-by-group path through the virtual
// slots that any derived class gets: an independent check of the direct path.
struct StepwiseCodec : CBase64 {};

using Bytes = std::vector<unsigned char>;

inline Bytes decodedBytes(const CBase64& codec) {
    unsigned n = 0;
    const unsigned char* p = codec.DecodedMessage(&n);
    return p ? Bytes(p, p + n) : Bytes();
}

inline Bytes decodeWith(CBase64& codec, const Bytes& text) {
    Bytes copy(text);  // the codec may not read inside its own buffers
    codec.Decode(copy.data(), static_cast<unsigned>(copy.size()));
    return decodedBytes(codec);
}

inline Bytes encodeWith(CBase64& codec, const Bytes& data) {
    Bytes copy(data);
    const unsigned n = codec.Encode(copy.data(), static_cast<unsigned>(copy.size()));
    const char* text = codec.EncodedMessage();
    if (!text) {
        if (n != 0) abort();
        return Bytes();
    }
    return Bytes(text, text + n);
}

#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) abort(); \
    } while (0)

#endif
