// Every wide path of the codec that this CPU runs, against OpenSSL and the
// portable stepwise path on the same inputs. A path the CPU lacks is
// reported as skipped.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "Base64.h"
#include "base64_simd.h"
#include "every_path.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Adds nothing to CBase64 but is a type of its own; the decoding test uses it as the reference for
// the bytes of each path.
struct Stepwise : CBase64 {};

// Encodes the first n bytes of the input. EVP_EncodeBlock also writes a NUL, hence the extra
// character, but leaves it out of its result: n = 4 reserves 9 and returns 8, to which the string
// is then cut.
std::string opensslEncode(const Bytes& in, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), in.data(), static_cast<int>(n))));
    return out;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

// Lengths around the blocks of every path: 24 bytes in, 32 characters out.
std::vector<size_t> lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n < 100; ++n) v.push_back(n);
    // Five lengths on either side of a multiple of 24: 43 blocks, for instance, give 1027 to 1037,
    // where the number of blocks a path may take changes.
    for (size_t blocks : {4u, 10u, 43u, 100u})
        for (int d = -5; d <= 5; ++d) v.push_back(blocks * 24 + static_cast<size_t>(d));
    v.push_back(65536);
    return v;
}

class Base64Paths : public ::testing::TestWithParam<size_t> {
protected:
    // The path under test, or null when this CPU cannot run it.
    const Base64Path* supported() const {
        size_t n = 0;
        // The parameter is an index into the table of paths; the suite's range ends at pathCount,
        // so it stays inside.
        const Base64PathChoice& c = base64Paths(&n)[GetParam()];
        return c.supported ? c.path : nullptr;
    }
};

TEST_P(Base64Paths, EncodesWholeBlocksAsTheStandardDoes) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(31);
    for (size_t len : lengths()) {
        const Bytes in = randomBytes(rng, len);
        std::string out(len * 2 + 64, '\0');
        const size_t used = p.encode(in.data(), len, reinterpret_cast<unsigned char*>(&out[0]));
        ASSERT_EQ(used % 24, 0u) << p.name << " " << len;
        // A path that takes a block must leave at least four input bytes after it, so 24 bytes may
        // be used only when len is 28 or more.
        ASSERT_LE(used + (used ? 4 : 0), len) << p.name << " read past the input";
        // The SIMD paths take every block they may.
        if (strcmp(p.name, "portable") != 0) {
            // Together with the bound above this fixes the result: at 51 bytes a wide path uses
            // 24, at 52 it uses 48. The portable path may take fewer.
            EXPECT_LT(len, used + 28) << p.name << " " << len;
        }
        EXPECT_EQ(out.substr(0, used / 3 * 4), opensslEncode(in, used)) << p.name << " " << len;
    }
}

TEST_P(Base64Paths, DecodesBlocksOfTheAlphabetAndStopsAtAnythingElse) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(37);
    // Only the first character of each string is used, so the last entry stands for a NUL byte.
    const char* const others[] = {"=", " ", "\n", "*", "-", "_", ".", "\x80", "\xc1", "\xff", "\xbd", "\x00"};
    for (size_t len : lengths()) {
        const Bytes in = randomBytes(rng, len);
        const std::string text = opensslEncode(in, len / 3 * 3);  // no padding
        // Canonical text, and the same with one character outside the
        // alphabet put at every kind of place.
        std::vector<std::pair<std::string, size_t>> texts = {{text, text.size()}};
        for (const char* o : others) {
            // Empty text has no place to put a character, and the modulo below would divide by
            // zero.
            if (text.empty()) break;
            const size_t at = rng() % text.size();
            std::string t = text;
            t[at] = *o;
            texts.push_back({t, at});
        }
        for (const auto& [t, firstOther] : texts) {
            Bytes out(t.size() + 64, 0xEE);
            const size_t used = p.decode(reinterpret_cast<const unsigned char*>(t.data()), t.size(), out.data());
            ASSERT_EQ(used % 32, 0u);
            // Rounds down to the start of the block holding the foreign character: at position 40
            // at most 32 characters may be used. For unchanged text the position is its length, so
            // its whole blocks count.
            ASSERT_LE(used, firstOther / 32 * 32) << p.name << ": decoded a block holding a character outside the alphabet";
            if (strcmp(p.name, "portable") != 0) {
                EXPECT_EQ(used, firstOther / 32 * 32) << p.name << " " << len;
            }
            // The same bytes as the stepwise path gives.
            Stepwise reference;
            // The reference gets only the part the path consumed, so both results cover the same
            // characters and 32 of them give 24 bytes.
            std::string prefix = t.substr(0, used);
            reference.Decode(reinterpret_cast<unsigned char*>(&prefix[0]), static_cast<unsigned>(prefix.size()));
            unsigned n = 0;
            const unsigned char* expected = reference.DecodedMessage(&n);
            ASSERT_EQ(n, used / 4 * 3);
            EXPECT_TRUE(n == 0 || memcmp(out.data(), expected, n) == 0) << p.name << " " << len;
        }
    }
}

TEST_P(Base64Paths, FiltersWhiteSpaceAndCountsPads) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(41);
    // Every byte value, white space and "=" often.
    const std::string often = std::string("\a\b\t\n\v\f\r =") + "\x06\x0e\x1f!\x87\x8a\xa0";
    for (size_t len : lengths()) {
        std::string text(len, '\0');
        for (auto& c : text) c = rng() % 3 ? static_cast<char>(rng()) : often[rng() % often.size()];
        std::string out(len + 1, '\0');
        size_t written = 99;
        // Starts above 0 because the filter adds to the count instead of setting it; written, by
        // contrast, is overwritten.
        unsigned pads = 5;
        const size_t used = p.filter(reinterpret_cast<const unsigned char*>(text.data()), len, reinterpret_cast<unsigned char*>(&out[0]),
                                     &written, &pads);
        ASSERT_LE(used, len);
        std::string kept;
        unsigned equals = 0;
        // The filter may stop before the end, so the expectation is built from the consumed part
        // only. An "=" is both kept and counted.
        for (size_t i = 0; i < used; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (!((c >= 7 && c <= 13) || c == ' ')) kept += static_cast<char>(c);
            equals += c == '=';
        }
        EXPECT_EQ(out.substr(0, written), kept) << p.name << " " << len;
        EXPECT_EQ(pads, 5 + equals) << p.name << " " << len;
    }
}

// Covers the whole table, including paths this CPU lacks, so that those show up as skipped instead
// of vanishing.
INSTANTIATE_TEST_SUITE_P(EveryPath, Base64Paths, ::testing::Range<size_t>(0, pathCount<base64Paths>()), pathName<base64Paths>);

// Makes the table's order matter: a path added at the end becomes the chosen one wherever it is
// supported.
TEST(Base64Paths, TheChosenPathIsTheLastThisCpuRuns) { expectChosenIsTheLastSupported<base64Paths>(base64Path()); }

}  // namespace
