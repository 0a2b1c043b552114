// What this CPU allows the permutation, in cycles: each path's rounds, the
// rounds of SHA3-256 with its absorbing, ours beside OpenSSL's, and the vector
// instructions the AVX-512VL path is made of, both chained (latency) and
// independent (issue rate). Every figure is a ratio to a chain of dependent
// scalar adds timed in the same benchmark, one cycle each, so it does not
// depend on the clock speed of the moment. x86-64 only.
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

#include "bench_input.h"
#include "openssl_sha3.h"
#include "machineid/sha3.h"
#include "sha3_paths.h"

using namespace machineid;

#if defined(__x86_64__)

namespace {

using Clock = std::chrono::steady_clock;

// Seconds that one call of work takes.
template <class Work>
double secondsOf(Work work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per cycle: 10,000 dependent adds.
double secondsPerCycle() {
    unsigned long v = 0;
    return secondsOf([&] {
               for (int k = 0; k < 10; ++k) __asm__ volatile(".rept 1000\n\taddq $1, %0\n\t.endr" : "+r"(v));
           }) /
           10000;
}

// Reports the cycles that one call of work takes as "cycles", and per round
// of the permutation as "cycles_per_round". The clock is timed beside each
// call, so the sums of both give the cycles per call.
template <class Work>
void reportCycles(benchmark::State& state, Work work, double rounds) {
    double seconds = 0, cycle = 0;
    for (auto _ : state) {
        cycle += secondsPerCycle();
        seconds += secondsOf(work);
    }
    state.counters["cycles"] = seconds / cycle;
    state.counters["cycles_per_round"] = seconds / cycle / rounds;
}

void PermutationPath(benchmark::State& state, const KeccakPathChoice& choice) {
    if (!choice.supported) {
        state.SkipWithError("this CPU lacks the path's features");
        return;
    }
    uint64_t lanes[25] = {1};
    reportCycles(
        state,
        [&] {
            for (int k = 0; k < 100; ++k) choice.path->permute(lanes);
            benchmark::DoNotOptimize(lanes);
        },
        100 * 24);
}

// SHA3-256 over 64 KiB, per permutation: its blocks of 136 bytes.
constexpr double kRoundsIn64KiB = 65536.0 / 136 * 24;

void Sha3RoundsOurs(benchmark::State& state) {
    const auto in = patternBytes(65536);
    unsigned char out[32];
    reportCycles(
        state,
        [&] {
            sha3(in.data(), in.size(), out, 32);
            benchmark::DoNotOptimize(out);
        },
        kRoundsIn64KiB);
    state.SetLabel(keccakPath().name);
}

void Sha3RoundsOpenSSL(benchmark::State& state) {
    const auto in = patternBytes(65536);
    unsigned char out[32];
    OpenSslSha3_256 peer;
    reportCycles(
        state,
        [&] {
            peer.digest(in, out);
            benchmark::DoNotOptimize(out);
        },
        kRoundsIn64KiB);
}

BENCHMARK(Sha3RoundsOurs);
BENCHMARK(Sha3RoundsOpenSSL);

const bool pathsRegistered = [] {
    size_t n = 0;
    const KeccakPathChoice* paths = keccakPaths(&n);
    for (size_t k = 0; k < n; ++k)
        benchmark::RegisterBenchmark((std::string("Permutation/") + paths[k].path->name).c_str(), PermutationPath,
                                     paths[k]);
    return true;
}();

// A chain of 1,000 instructions through register 0, or a loop of 9,960 in
// twelve independent streams into registers 0..11 from registers 29..31,
// small enough to run from the decoded-instruction cache: 415 passes of two
// blocks of twelve.
constexpr double kChainLength = 1000, kIssueCount = 415 * 2 * 12;
#define CHAIN(insn) ".rept 1000\n\t" insn "\n\t.endr"
#define INTO(insn, r, n) insn " %%" r #n "\n\t"
#define TWELVE(insn, r)                                                                                      \
    INTO(insn, r, 0) INTO(insn, r, 1) INTO(insn, r, 2) INTO(insn, r, 3) INTO(insn, r, 4) INTO(insn, r, 5)    \
        INTO(insn, r, 6) INTO(insn, r, 7) INTO(insn, r, 8) INTO(insn, r, 9) INTO(insn, r, 10) INTO(insn, r, 11)
#define ISSUE(insn, r) "movl $415, %%ecx\n1:\n\t" TWELVE(insn, r) TWELVE(insn, r) "decl %%ecx\n\tjnz 1b"
#define CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11"

// The instructions, by the name the report gives them.
#define EACH_INSTRUCTION(M)                                                                                \
    M(Xor, "vpxorq %%xmm29, %%xmm0, %%xmm0", "vpxorq %%xmm29, %%xmm30,", "xmm")                            \
    M(Ternlog, "vpternlogq $0x96, %%xmm29, %%xmm30, %%xmm0", "vpternlogq $0x96, %%xmm29, %%xmm30,", "xmm") \
    M(Rotate, "vprolq $1, %%xmm0, %%xmm0", "vprolq $1, %%xmm30,", "xmm")                                   \
    M(PermuteZmm, "vpermq %%zmm0, %%zmm29, %%zmm0", "vpermq %%zmm30, %%zmm29,", "zmm")

#define LATENCY_AND_ISSUE(name, chain, issue, r)                                                  \
    __attribute__((target("avx512f,avx512vl"))) void name##Chain() {                              \
        __asm__ volatile("vpxorq %%zmm29, %%zmm29, %%zmm29\n\t" CHAIN(chain) ::: "xmm0", "xmm29"); \
    }                                                                                             \
    __attribute__((target("avx512f,avx512vl"))) void name##Issue() {                              \
        __asm__ volatile(ISSUE(issue, r) ::: CLOBBERS, "ecx", "cc");                               \
    }
EACH_INSTRUCTION(LATENCY_AND_ISSUE)

void Instruction(benchmark::State& state, void (*chain)(), void (*issue)()) {
    if (!cpuHasAvx512vl()) {
        state.SkipWithError("this CPU lacks AVX-512VL");
        return;
    }
    double chained = 0, independent = 0, cycle = 0;
    for (auto _ : state) {
        cycle += secondsPerCycle();
        chained += secondsOf(chain);
        independent += secondsOf(issue);
    }
    state.counters["latency_cycles"] = chained / cycle / kChainLength;
    state.counters["per_cycle"] = kIssueCount * cycle / independent;
}

#define REGISTER_INSTRUCTION(name, chain, issue, r) BENCHMARK_CAPTURE(Instruction, name, name##Chain, name##Issue);
EACH_INSTRUCTION(REGISTER_INSTRUCTION)

}  // namespace

#endif
