// The sponge against OpenSSL's SHA-3 and SHAKE, and the short-digest values.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "machineid/sha3.h"
#include "support/oracles.h"

using namespace machineid;

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes depend only on n and seed, so a failing case gives the same input on every run.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    return oracle::randomBytes(rng, n);
}

// Absorbs in pieces cut at the given points.
Bytes digestInPieces(const Bytes& in, int digestLen, const std::vector<size_t>& cuts) {
    // Cuts are offsets from the start of the input, not piece lengths. They must ascend and stay
    // within in.size(), since cut - from is unsigned and would wrap. Two equal cuts make an empty
    // update: {100, 100} over 194 bytes absorbs 100, 0 and 94.
    sha3_ctx_t ctx;
    EXPECT_EQ(sha3_init(&ctx, digestLen), 1);
    size_t from = 0;
    for (size_t cut : cuts) {
        EXPECT_EQ(sha3_update(&ctx, in.data() + from, cut - from), 1);
        from = cut;
    }
    // The rest after the last cut: the whole input when there are no cuts, nothing when the last
    // cut is at the end.
    EXPECT_EQ(sha3_update(&ctx, in.data() + from, in.size() - from), 1);
    Bytes out(static_cast<size_t>(digestLen));
    EXPECT_EQ(sha3_final(out.data(), &ctx), 1);
    return out;
}

// Takes two digits at a time and drops an odd last one. Testing p[0] before p[1] keeps the loop
// from reading past the terminator.
Bytes hex(const char* text) {
    Bytes b;
    for (const char* p = text; p[0] && p[1]; p += 2) b.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return b;
}

// Lengths around every rate boundary of the FIPS digests, plus a spread.
std::vector<size_t> testLengths(int rate) {
    std::vector<size_t> lens = {0, 1, 7, 8, 9, 31, 64, 100};
    // For a rate of 136 this adds 134 to 138, 270 to 274 and 406 to 410, so padding is tried just
    // before, on and just after each block's end.
    for (size_t blocks = 1; blocks <= 3; ++blocks)
        for (int d = -2; d <= 2; ++d) lens.push_back(blocks * rate + d);
    lens.push_back(4096 + 5);
    return lens;
}

// md is a function to call, not its result, so OpenSSL's digest object is fetched only when a test
// runs.
struct Fips {
    const char* name;
    const EVP_MD* (*md)();
    int digestLen;
};

const Fips kFips[] = {
    {"SHA3-224", EVP_sha3_224, 28},
    {"SHA3-256", EVP_sha3_256, 32},
    {"SHA3-384", EVP_sha3_384, 48},
    {"SHA3-512", EVP_sha3_512, 64},
};

TEST(Sha3, MatchesOpensslAtEveryRateBoundary) {
    for (const Fips& f : kFips) {
        // The capacity is twice the digest length, out of a 200-byte state: digests of 28, 32, 48
        // and 64 bytes give rates of 144, 136, 104 and 72.
        const int rate = 200 - 2 * f.digestLen;
        for (size_t len : testLengths(rate)) {
            const Bytes in = randomBytes(len, static_cast<unsigned>(len * 131 + f.digestLen));
            const Bytes expected = oracle::digest(f.md(), in, f.digestLen);
            Bytes oneShot(f.digestLen);
            EXPECT_EQ(sha3(in.data(), in.size(), oneShot.data(), f.digestLen), oneShot.data());
            EXPECT_EQ(oneShot, expected) << f.name << " length " << len;
        }
    }
}

TEST(Sha3, InputSplitAnywhereGivesTheSameDigest) {
    std::mt19937 rng(7);
    for (const Fips& f : kFips) {
        for (int trial = 0; trial < 40; ++trial) {
            const Bytes in = randomBytes(rng() % 700, rng());
            std::vector<size_t> cuts;
            // Zero to five cuts. The + 1 lets a cut fall on the very end, which leaves an empty
            // last piece.
            for (size_t n = rng() % 6; n > 0; --n) cuts.push_back(in.empty() ? 0 : rng() % (in.size() + 1));
            // digestInPieces needs its cuts in ascending order.
            std::sort(cuts.begin(), cuts.end());
            EXPECT_EQ(digestInPieces(in, f.digestLen, cuts), oracle::digest(f.md(), in, f.digestLen)) << f.name;
        }
    }
}

// Byte i is (131 i + 7) mod 256, as reference.py's pattern_bytes.
Bytes patternBytes(size_t n) {
    Bytes b(n);
    // The cast keeps the low byte: i = 0, 1, 2 give 7, 138 and 13 (269 - 256).
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(131 * i + 7);
    return b;
}

// The digests the independent model gives for every digest length 1 to 99
// (tests/model/reference.py sha3-table), indexed by the length.
std::vector<Bytes> referenceDigests() {
    // Index 0 stays empty, as does each length the model gives no digest for. The caller checks
    // the entry's size, so a model that didn't run fails the test instead of passing unnoticed.
    std::vector<Bytes> table(100);
    const std::string command = std::string(MACHINEID_PYTHON) + " " + MACHINEID_REFERENCE + " sha3-table";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return table;
    int len;
    // The longest digest, 99 bytes, takes 198 digits, which fits the 255 that fscanf may store
    // plus the terminator.
    char digest[256];
    while (fscanf(p, "%d %255s", &len, digest) == 2)
        if (len > 0 && len < 100) table[static_cast<size_t>(len)] = hex(digest);
    pclose(p);
    return table;
}

TEST(Sha3, EveryDigestLengthMatchesTheModelInOnePieceOrSeveral) {
    const std::vector<Bytes> expected = referenceDigests();
    std::mt19937 rng(5);
    for (int digestLen = 1; digestLen <= 99; ++digestLen) {
        const int rate = 200 - 2 * digestLen;
        // At least two full blocks, plus 0 to 8 bytes that vary with the digest length. At length
        // 99 the rate is only 2, so the input is 4 bytes.
        const Bytes in = patternBytes(2 * static_cast<size_t>(rate) + static_cast<size_t>(digestLen % 9));
        ASSERT_EQ(expected[static_cast<size_t>(digestLen)].size(), static_cast<size_t>(digestLen)) << "no reference for " << digestLen;
        Bytes oneShot(static_cast<size_t>(digestLen));
        EXPECT_EQ(sha3(in.data(), in.size(), oneShot.data(), digestLen), oneShot.data());
        EXPECT_EQ(oneShot, expected[static_cast<size_t>(digestLen)]) << digestLen;
        const size_t a = rng() % in.size(), b = rng() % in.size();
        EXPECT_EQ(digestInPieces(in, digestLen, {std::min(a, b), std::max(a, b)}), expected[static_cast<size_t>(digestLen)]) << digestLen;
        // The second piece is the single byte that completes the first block.
        EXPECT_EQ(digestInPieces(in, digestLen, {static_cast<size_t>(rate) - 1, static_cast<size_t>(rate)}),
                  expected[static_cast<size_t>(digestLen)])
            << digestLen;
    }
}

TEST(Sha3, ShakeStreamsMatchOpensslInOneCallOrInPieces) {
    struct Xof {
        const EVP_MD* (*md)();
        int setupLen;
    };
    const Xof xofs[] = {{EVP_shake128, 16}, {EVP_shake256, 32}};
    std::mt19937 rng(11);
    for (const Xof& x : xofs) {
        const int rate = 200 - 2 * x.setupLen;
        for (size_t len : testLengths(rate)) {
            const Bytes in = randomBytes(len, static_cast<unsigned>(len));
            // Three full blocks and 17 bytes, 521 for SHAKE128 and 425 for SHAKE256, so squeezing
            // must permute again between output blocks.
            const size_t outLen = 3 * static_cast<size_t>(rate) + 17;
            const Bytes expected = oracle::digest(x.md(), in, outLen);

            sha3_ctx_t ctx;
            sha3_init(&ctx, x.setupLen);
            sha3_update(&ctx, in.data(), in.size());
            // Ends absorbing: it comes after the last update and before the first shake_out.
            shake_xof(&ctx);
            Bytes whole(outLen);
            shake_out(&ctx, whole.data(), outLen);
            EXPECT_EQ(whole, expected) << "input length " << len;

            sha3_init(&ctx, x.setupLen);
            sha3_update(&ctx, in.data(), in.size());
            shake_xof(&ctx);
            Bytes pieces(outLen);
            for (size_t at = 0; at < outLen;) {
                // A request may be 0 bytes, which only draws again, or up to 199, more than either
                // rate, so one call can span a block boundary.
                const size_t n = std::min<size_t>(rng() % 200, outLen - at);
                shake_out(&ctx, pieces.data() + at, n);
                at += n;
            }
            EXPECT_EQ(pieces, expected) << "input length " << len;
        }
    }
}

TEST(Sha3, ThreeByteDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "c35c90"},
        {"", "0755f1"},
        {"0", "2f51d1"}, {"1", "09a8dc"}, {"2", "a908a9"}, {"3", "861ae6"}, {"4", "3445fe"},
        {"5", "cf5749"}, {"6", "5e6995"}, {"7", "952f4e"}, {"8", "1bce9f"}, {"9", "a25df1"},
        // Both padding bytes on the last byte of the 194-byte rate.
        {std::string(193, 'a'), "6e5a80"},
        // The rate filled exactly: permuted inside the absorb, padding in a fresh block.
        {std::string(194, 'a'), "997527"},
    };
    for (const Case& c : cases) {
        Bytes out(3);
        sha3(c.input.data(), c.input.size(), out.data(), 3);
        EXPECT_EQ(out, hex(c.digest)) << "input of " << c.input.size() << " bytes";
    }
    // Fills the 194-byte rate in two parts with an empty update between them; the digest must
    // equal the one-shot value above.
    const Bytes full(194, 'a');
    EXPECT_EQ(digestInPieces(full, 3, {100, 100}), hex("997527"));
}

TEST(Sha3, ContextFieldsAfterSetUp) {
    sha3_ctx_t ctx;
    // Fills the context with nonzero bytes first, so the zeros checked below can only come from
    // sha3_init.
    memset(&ctx, 0xAB, sizeof ctx);
    sha3_init(&ctx, 3);
    EXPECT_EQ(ctx.rate_bytes, 194);
    EXPECT_EQ(ctx.digest_bytes, 3);
    EXPECT_EQ(ctx.position, 0);
    for (uint8_t b : ctx.state.bytes) EXPECT_EQ(b, 0);
    const unsigned char in[5] = {1, 2, 3, 4, 5};
    sha3_update(&ctx, in, 5);
    EXPECT_EQ(ctx.position, 5);
    EXPECT_EQ(ctx.state.bytes[4], 5);
    // Lane 0 holds bytes 0 to 7, least significant first, on a host of
    // either byte order.
    uint64_t lane0 = 0;
    // Goes from byte 7 down, so byte 0 ends up least significant: bytes 1, 2, 3, 4, 5, 0, 0, 0
    // give 0x0504030201.
    for (int i = 7; i >= 0; --i) lane0 = lane0 << 8 | ctx.state.bytes[i];
    EXPECT_EQ(lane0, 0x0504030201ULL);
    EXPECT_EQ(memcmp(&ctx.state.lanes[0], ctx.state.bytes, 8), 0);
}

TEST(Sha3, DigestLengthOutsideRangeWritesNothing) {
    // The last value is the smallest int, written as a difference because 2147483648 itself
    // doesn't fit an int.
    for (int len : {0, -1, 100, 1000, -2147483647 - 1}) {
        sha3_ctx_t ctx;
        sha3_init(&ctx, len);
        EXPECT_EQ(ctx.digest_bytes, 0);
        EXPECT_EQ(ctx.rate_bytes, 200);
        // 450 bytes pass the 200-byte rate twice, so absorbing is exercised even with no digest to
        // give.
        const Bytes in = randomBytes(450, 3);
        sha3_update(&ctx, in.data(), in.size());
        // The 0xEE marker shows whether either call wrote to the first output byte.
        unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        sha3_final(out, &ctx);
        EXPECT_EQ(out[0], 0xEE);
        sha3(in.data(), in.size(), out, len);
        EXPECT_EQ(out[0], 0xEE);
    }
}

}  // namespace
