// Every kernel of the codec that this CPU runs, against OpenSSL and the
// stepwise codec on the same inputs. A path the CPU lacks is reported as
// skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machineid/Base64.h"
#include "base64_paths.h"
#include "support/every_path.h"
#include "support/oracles.h"

using namespace machineid;

namespace {

using machineid::Base64Path;
using machineid::base64Paths;
using oracle::Bytes;

// Lengths around the blocks of every path: 24 bytes in, 32 characters out,
// 16 and 64 characters filtered at a time.
std::vector<size_t> lengths() {
    std::vector<size_t> v;
    for (size_t n = 0; n < 100; ++n) v.push_back(n);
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
        const machineid::Base64PathChoice& c = base64Paths(&n)[GetParam()];
        return c.supported ? c.path : nullptr;
    }
};

TEST_P(Base64Paths, EncodesEveryWholeGroupAsTheStandardDoes) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(31);
    for (size_t len : lengths()) {
        const Bytes in = oracle::randomBytes(rng, len);
        std::string out(len * 2 + 64, '\x01');
        const size_t used = p.encode(in.data(), len, reinterpret_cast<unsigned char*>(&out[0]));
        ASSERT_EQ(used, len / 3 * 3) << p.name << " " << len;
        EXPECT_EQ(out.substr(0, used / 3 * 4), oracle::base64(in.data(), used)) << p.name << " " << len;
        EXPECT_EQ(out[used / 3 * 4], '\x01') << p.name << " wrote past its text";
    }
}

TEST_P(Base64Paths, DecodesEveryWholeGroupAsTheStepwiseCodec) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(37);
    // Characters outside the alphabet, each put at a random place of
    // canonical text: the wide ways must leave such a block to the lenient
    // rules.
    const char* const others[] = {"=", "*", "-", "_", ".", "\x80", "\xc1", "\xff", "\xbd", "\x00", "\xe1"};
    for (size_t len : lengths()) {
        const Bytes in = oracle::randomBytes(rng, len);
        const std::string text = oracle::base64(in.data(), len / 3 * 3);  // no padding
        std::vector<std::string> texts = {text};
        for (const char* o : others) {
            if (text.empty()) break;
            std::string t = text;
            t[rng() % t.size()] = *o;
            texts.push_back(t);
        }
        for (size_t cut : {size_t(1), size_t(2), size_t(3)})
            if (text.size() > cut) texts.push_back(text.substr(0, text.size() - cut));  // a short final group
        for (const std::string& t : texts) {
            Bytes out(t.size() + 64, 0xEE);
            const size_t used = p.decode(reinterpret_cast<const unsigned char*>(t.data()), t.size(), out.data());
            ASSERT_EQ(used, t.size() / 4 * 4) << p.name << " " << t.size();
            // The stepwise codec writes three bytes for every group whatever
            // its "=" characters take off the length.
            oracle::StepwiseCodec reference;
            std::string whole = t.substr(0, used);
            reference.Decode(reinterpret_cast<unsigned char*>(&whole[0]), static_cast<unsigned>(whole.size()));
            const size_t n = used / 4 * 3;
            ASSERT_TRUE(n == 0 || reference.DecodedMessage() != nullptr);
            EXPECT_TRUE(n == 0 || memcmp(out.data(), reference.DecodedMessage(), n) == 0) << p.name << " " << t.size();
            EXPECT_EQ(out[n], 0xEE) << p.name << " wrote past its bytes";
        }
    }
}

TEST_P(Base64Paths, FiltersWhiteSpaceAndCountsPads) {
    if (!supported()) GTEST_SKIP() << "this CPU lacks what the path needs";
    const Base64Path& p = *supported();
    std::mt19937 rng(41);
    // Every byte value, white space and "=" often, and long runs without
    // white space, which the wide ways copy whole.
    const std::string often = std::string("\a\b\t\n\v\f\r =") + "\x06\x0e\x1f!\x87\x8a\xa0";
    for (size_t len : lengths()) {
        for (int density : {3, 200}) {
            std::string text(len, '\0');
            for (auto& c : text) c = rng() % density ? static_cast<char>(33 + rng() % 200) : often[rng() % often.size()];
            std::string out(len + 1, '\0');
            unsigned pads = 5;
            const size_t written = p.filter(reinterpret_cast<const unsigned char*>(text.data()), len,
                                            reinterpret_cast<unsigned char*>(&out[0]), &pads);
            std::string kept;
            unsigned equals = 0;
            for (unsigned char c : text) {
                if (!((c >= 7 && c <= 13) || c == ' ')) kept += static_cast<char>(c);
                equals += c == '=';
            }
            EXPECT_EQ(out.substr(0, written), kept) << p.name << " " << len;
            EXPECT_EQ(pads, 5 + equals) << p.name << " " << len;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Base64Paths, ::testing::Range<size_t>(0, pathCount<base64Paths>()), pathName<base64Paths>);

TEST(Base64Paths, TheChosenPathIsTheLastThisCpuRuns) { expectChosenIsTheLastSupported<base64Paths>(machineid::base64Path()); }

}  // namespace
