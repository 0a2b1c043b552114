// A random sequence of operations on one object, each checked against the
// result that a fresh object gives for the same call.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz_common.h"

using namespace machineid;

namespace {

// Exposes the text side, to check what SetEncodeBuffer loaded.
struct Probe : CBase64 {
    Bytes textSide() const { return m_EncodedBuffer ? Bytes(m_EncodedBuffer, m_EncodedBuffer + m_EncodedLength) : Bytes(); }
};

bool isSpace(unsigned char c) { return (c >= 7 && c <= 13) || c == 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Probe codec;
    size_t at = 0;
    while (at + 2 <= size) {
        const unsigned op = data[at] % 6;
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at) len = size - at;
        const Bytes chunk(data + at, data + at + len);
        at += len;
        switch (op) {
            case 0: {  // encode
                CBase64 fresh;
                FUZZ_CHECK(encodeWith(codec, chunk) == encodeWith(fresh, chunk));
                break;
            }
            case 1: {  // decode
                CBase64 fresh;
                FUZZ_CHECK(decodeWith(codec, chunk) == decodeWith(fresh, chunk));
                break;
            }
            case 2: {  // detach the text and free it
                char* text = codec.DetachMessage();
                FUZZ_CHECK(codec.EncodedMessage() == nullptr);
                free(text);
                break;
            }
            case 3: {  // load bytes into the binary side
                Bytes copy(chunk);
                codec.SetDecodeBuffer(copy.data(), static_cast<unsigned>(copy.size()));
                FUZZ_CHECK(decodedBytes(codec) == chunk || (chunk.empty() && decodedBytes(codec).empty()));
                break;
            }
            case 4: {  // load text into the text side
                Bytes copy(chunk);
                codec.SetEncodeBuffer(copy.data(), static_cast<unsigned>(copy.size()));
                Bytes filtered;
                for (unsigned char c : chunk)
                    if (!isSpace(c)) filtered.push_back(c);
                FUZZ_CHECK(codec.textSide() == filtered);
                break;
            }
            default: {  // read both sides
                const char* text = codec.EncodedMessage();
                if (text) FUZZ_CHECK(strlen(text) < 0x100000);
                (void)decodedBytes(codec);
                break;
            }
        }
    }
    return 0;
}
