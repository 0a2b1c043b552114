// Deterministic benchmark input.
#ifndef BENCH_INPUT_H
#define BENCH_INPUT_H

#include <stddef.h>

#include <vector>

inline std::vector<unsigned char> patternBytes(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

#endif
