// The encoder beside OpenSSL's EVP_EncodeBlock, in one run. Both write into
// a buffer that is already there: the codec object is reused.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "bench_input.h"

#include "machineid/Base64.h"
#include "base64_paths.h"
#include "support/oracles.h"

using namespace machineid;

namespace {

// The input and the codec are set up before the loop, so the timing covers the encoding and the
// fetch of its result, and one codec object serves all iterations.
void Base64Encode_Ours(benchmark::State& state) {
    auto in = patternBytes(static_cast<size_t>(state.range(0)));
    CBase64 codec;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.Encode(in.data(), static_cast<unsigned>(in.size())));
        benchmark::DoNotOptimize(codec.EncodedMessage());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // The label puts the name of the path that base64Path() returns beside the figure, since the
    // speed depends on which path ran.
    state.SetLabel(machineid::base64Path().name);
}

void Base64Encode_OpenSSL(benchmark::State& state) {
    const auto in = patternBytes(static_cast<size_t>(state.range(0)));
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends: 64 bytes give 4 * 22 + 1 = 89.
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(Base64Encode_Ours)->Apply(benchSizes);
BENCHMARK(Base64Encode_OpenSSL)->Apply(benchSizes);

namespace {

// The text of n bytes.
std::string canonicalText(size_t n) {
    return oracle::base64(patternBytes(n));
}

std::string lineBrokenText(size_t n) {
    const std::string text = canonicalText(n);
    std::string out;
    // The last line gets its newline too, however short it is: 64 bytes make 88 characters, cut
    // into 76 and 12, so 90 with both newlines.
    for (size_t at = 0; at < text.size(); at += 76) out += text.substr(at, 76) + "\n";
    return out;
}

// The text is taken by value because Decode is handed a pointer to mutable characters.
void decodeOurs(benchmark::State& state, std::string text) {
    state.SetLabel(machineid::base64Path().name);
    CBase64 codec;
    for (auto _ : state) {
        codec.Decode(reinterpret_cast<unsigned char*>(&text[0]), static_cast<unsigned>(text.size()));
        benchmark::DoNotOptimize(codec.DecodedMessage());
    }
    // Throughput counts decoded bytes, not characters read, so canonical and line-broken runs of
    // one size compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Base64Decode_Ours_Canonical(benchmark::State& state) { decodeOurs(state, canonicalText(static_cast<size_t>(state.range(0)))); }
void Base64Decode_Ours_Lines76(benchmark::State& state) { decodeOurs(state, lineBrokenText(static_cast<size_t>(state.range(0)))); }

void Base64Decode_OpenSSL_DecodeBlock_Canonical(benchmark::State& state) {
    const std::string text = canonicalText(static_cast<size_t>(state.range(0)));
    // Larger than needed: EVP_DecodeBlock writes three bytes for every four characters, padding
    // included, so 88 characters fill 66 bytes.
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Broken text goes through the streaming calls because EVP_DecodeBlock rejects newlines between
// groups, while EVP_DecodeUpdate skips them.
void Base64Decode_OpenSSL_DecodeUpdate_Lines76(benchmark::State& state) {
    const std::string text = lineBrokenText(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(text.size());
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    for (auto _ : state) {
        int n = 0, tail = 0;
        // Resets the state left by the previous pass, which lets one context allocated outside the
        // loop serve them all.
        EVP_DecodeInit(ctx);
        EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        // The final call writes behind the n bytes that the update has already produced.
        EVP_DecodeFinal(ctx, out.data() + n, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_ENCODE_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(Base64Decode_Ours_Canonical)->Apply(benchSizes);
BENCHMARK(Base64Decode_OpenSSL_DecodeBlock_Canonical)->Apply(benchSizes);
BENCHMARK(Base64Decode_Ours_Lines76)->Apply(benchSizes);
BENCHMARK(Base64Decode_OpenSSL_DecodeUpdate_Lines76)->Apply(benchSizes);
