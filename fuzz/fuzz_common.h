// Helpers shared by the codec fuzz targets.
#ifndef FUZZ_COMMON_H
#define FUZZ_COMMON_H

#include <stdlib.h>

#include <vector>

#include "machineid/Base64.h"
#include "support/oracles.h"

using oracle::Bytes;
using oracle::decodedBytes;
using oracle::StepwiseCodec;

// Runs a codec on a copy of the input and returns its result as Bytes, so that targets can compare
// codecs or repeated runs with ==. A failed FUZZ_CHECK aborts, which the fuzzer records as a
// crash.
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
        // A null text is accepted only with a returned length of 0.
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
