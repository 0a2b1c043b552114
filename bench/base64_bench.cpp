// The encoder beside OpenSSL's EVP_EncodeBlock, in one run. Both write into
// a buffer that is already there: the codec object is reused.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "Base64.h"

namespace {

std::vector<unsigned char> bytes(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 167 + 3);
    return v;
}

void Base64Encode_Ours(benchmark::State& state) {
    auto in = bytes(static_cast<size_t>(state.range(0)));
    CBase64 codec;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.Encode(in.data(), static_cast<unsigned>(in.size())));
        benchmark::DoNotOptimize(codec.EncodedMessage());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64Encode_OpenSSL(benchmark::State& state) {
    const auto in = bytes(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(Base64Encode_Ours)->Arg(3)->Arg(1024)->Arg(65536);
BENCHMARK(Base64Encode_OpenSSL)->Arg(3)->Arg(1024)->Arg(65536);
