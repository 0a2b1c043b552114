// Deterministic benchmark input.
#ifndef BENCH_INPUT_H
#define BENCH_INPUT_H

#include <benchmark/benchmark.h>
#include <stddef.h>

#include <vector>

inline std::vector<unsigned char> patternBytes(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

// The sizes every benchmark runs at: 3 B, 64 B, 1 KiB, 64 KiB, 1 MiB.
inline void benchSizes(benchmark::internal::Benchmark* b) {
    for (int n : {3, 64, 1024, 65536, 1 << 20}) b->Arg(n);
}

#endif
