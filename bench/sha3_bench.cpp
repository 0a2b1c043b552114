// The sponge beside OpenSSL's EVP, SHA3-256, SHAKE128 and SHAKE256, in one
// run, through the path this CPU is given (MACHINEID_KECCAK_PATH names
// another that it runs: bench/sha3_paths.sh runs each).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "bench_input.h"
#include "openssl_sha3.h"

#include "machineid/sha3.h"
#include "sha3_paths.h"

using namespace machineid;

namespace {

// Times our sponge and OpenSSL's on the same patternBytes input, state.range(0) bytes long, so
// each pair of results compares directly. The input is built before the timed loop, while
// initialising, absorbing and writing 32 bytes of output all happen inside it. Bytes processed are
// iterations times input size, so the reported rate is input throughput.
void Sha3_256_Ours(benchmark::State& state) {
    const auto in = patternBytes(static_cast<size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        sha3(in.data(), in.size(), out, 32);
        // Counts the digest as used, so that the compiler cannot drop the hashing as dead work.
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetLabel(keccakPath().name);
}

void Sha3_256_OpenSSL(benchmark::State& state) {
    const auto in = patternBytes(static_cast<size_t>(state.range(0)));
    unsigned char out[32];
    // Made outside the loop, so allocating the context is not timed, though its initialisation for
    // each digest is.
    OpenSslSha3_256 peer;
    for (auto _ : state) {
        peer.digest(in, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// SHAKE of the given security (its digest bytes: 16 for SHAKE128, 32 for
// SHAKE256), 32 bytes out.
void shakeOurs(benchmark::State& state, int digestBytes) {
    const auto in = patternBytes(static_cast<size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        sha3_ctx_t ctx;
        sha3_init(&ctx, digestBytes);
        sha3_update(&ctx, in.data(), in.size());
        // Ends the absorbing: it comes after the last update and before the first shake_out.
        shake_xof(&ctx);
        shake_out(&ctx, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetLabel(keccakPath().name);
}

void shakeOpenSsl(benchmark::State& state, const EVP_MD* md) {
    const auto in = patternBytes(static_cast<size_t>(state.range(0)));
    unsigned char out[32];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        // 32 bytes fit in one block of either SHAKE, so no further permutation is spent on
        // squeezing.
        EVP_DigestFinalXOF(ctx, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 16 gives a rate of 200 - 2 * 16 = 168 bytes per permutation, 32 gives 136, so SHAKE128 permutes
// less often on long input.
void Shake128_Ours(benchmark::State& state) { shakeOurs(state, 16); }
void Shake128_OpenSSL(benchmark::State& state) { shakeOpenSsl(state, EVP_shake128()); }
void Shake256_Ours(benchmark::State& state) { shakeOurs(state, 32); }
void Shake256_OpenSSL(benchmark::State& state) { shakeOpenSsl(state, EVP_shake256()); }


}  // namespace

BENCHMARK(Sha3_256_Ours)->Apply(benchSizes);
BENCHMARK(Sha3_256_OpenSSL)->Apply(benchSizes);
BENCHMARK(Shake128_Ours)->Apply(benchSizes);
BENCHMARK(Shake128_OpenSSL)->Apply(benchSizes);
BENCHMARK(Shake256_Ours)->Apply(benchSizes);
BENCHMARK(Shake256_OpenSSL)->Apply(benchSizes);
