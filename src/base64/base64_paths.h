// The codec's block kernels and their paths: each path encodes, decodes and
// filters whole texts, the portable one in plain C++ (the reference and the
// fallback), the others with the vector instructions of the CPU they name.
// A path is chosen once, at run time, from the CPU's features, and every
// path gives the same bytes.
#ifndef MACHINEID_BASE64_PATHS_H
#define MACHINEID_BASE64_PATHS_H

#include <stddef.h>

#include "cpu_paths.h"
#include "machineid/Base64.h"

// The RFC 4648 alphabet.
inline constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace machineid {

struct Base64Path {
    const char* name;  // "portable", "sse2", "avx2", "avx512vbmi2"
    // Encodes every whole group of three bytes of in, writing four
    // characters for each, and returns the bytes consumed (len rounded down
    // to a multiple of 3).
    size_t (*encode)(const unsigned char* in, size_t len, unsigned char* out);
    // Decodes every whole group of four characters of in by the lenient
    // rules (an alphabet character, also with its top bit set, is its value;
    // a "=" in the first or second place is 63 and in the third or fourth
    // 0; anything else is 62), writing three bytes for each and nothing
    // after them, and returns the characters consumed (len rounded down to a
    // multiple of 4). in holds no white space.
    size_t (*decode)(const unsigned char* in, size_t len, unsigned char* out);
    // Copies in to out without its white space (bell, backspace, tab, line
    // feed, vertical tab, form feed, carriage return, space), adds the "="
    // characters of in to *pads and returns the characters copied. out has
    // room for len characters.
    size_t (*filter)(const unsigned char* in, size_t len, unsigned char* out, unsigned* pads);
};

// The path this CPU runs.
const Base64Path& base64Path();

// Every path built in, the portable one first; those this CPU cannot run
// have supported false.
using Base64PathChoice = PathChoice<Base64Path>;
const Base64PathChoice* base64Paths(size_t* count);

// The six-bit value of each character: the alphabet, also with the top bit
// set; 255 for "=" and 0xBD; 254 for anything else.
const unsigned char* base64DecodeValues();

// Runs a codec object on the given path instead of the one this CPU runs;
// the path must be one this CPU can run. A derived class that replaces a
// step goes group by group whatever the path.
struct Base64OnPath {
    static unsigned encode(CBase64& codec, const Base64Path& path, unsigned char* data, unsigned len) {
        return codec.EncodeWith(path, data, len);
    }
    static void decode(CBase64& codec, const Base64Path& path, unsigned char* text, unsigned len) {
        codec.DecodeWith(path, text, len);
    }
};

// White space that mail transport puts into Base64 text.
constexpr bool isMimeSpace(unsigned c) { return (c >= 7 && c <= 13) || c == 32; }

}  // namespace machineid

#endif
