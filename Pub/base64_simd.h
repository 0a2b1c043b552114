// The codec's wide paths: whole blocks encoded or decoded many bytes at a
// time. The portable path is the reference and the fallback; a SIMD path
// is chosen once, at run time, from the CPU's features, and gives the same
// bytes.
#ifndef PUB_BASE64_SIMD_H
#define PUB_BASE64_SIMD_H

#include <stddef.h>

#include "cpu_paths.h"

struct Base64Path {
    const char* name;  // "portable", "avx2", "avx512vbmi2"
    // Encodes whole groups from the start of in while at least 28 bytes
    // remain to be read; returns the bytes consumed (a multiple of 24) and
    // writes four characters for every three of them.
    size_t (*encode)(const unsigned char* in, size_t len, unsigned char* out);
    // Decodes whole 32-character blocks from the start of in while each
    // holds characters of the alphabet only (no "=", no byte with its top
    // bit set, nothing else) and len leaves room for the block; returns the
    // characters consumed (a multiple of 32) and writes three bytes for
    // every four of them, with up to eight bytes of scratch after the last.
    size_t (*decode)(const unsigned char* in, size_t len, unsigned char* out);
    // Copies whole blocks of text to out without their white space (bell,
    // backspace, tab, line feed, vertical tab, form feed, carriage return,
    // space) and adds the "=" characters in them to *pads; returns the
    // characters consumed and stores in *written the characters copied.
    // out has room for len characters.
    size_t (*filter)(const unsigned char* in, size_t len, unsigned char* out, size_t* written, unsigned* pads);
};

// The path this CPU runs.
const Base64Path& base64Path();

// Every path built in, the portable one first; those this CPU cannot run
// have supported false.
using Base64PathChoice = PathChoice<Base64Path>;
const Base64PathChoice* base64Paths(size_t* count);

#endif
