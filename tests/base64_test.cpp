// The encoder: RFC 4648 vectors, OpenSSL as an oracle, reuse, trimming and
// the states a missing buffer leaves.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base64.h"

namespace {

// Exercises CBase64 in both directions, against fixed vectors, OpenSSL and a stepwise codec that
// serves as reference. The encode and decode helpers carry most tests: they run one call on a
// given object, check that the reported length agrees with the buffer, and return a copy, with a
// null buffer read as empty. Since the object keeps its buffers between calls, many tests run
// several calls on one object and depend on their order. Others reach protected members or
// override the virtual steps through small derived types, and the last one makes allocations fail
// in a child process.
std::string encode(CBase64& codec, const std::string& in) {
    const unsigned n = codec.Encode(reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())), static_cast<unsigned>(in.size()));
    const char* text = codec.EncodedMessage();
    EXPECT_EQ(text ? strlen(text) : 0u, n);
    return text ? std::string(text) : std::string();
}

std::string opensslEncode(const std::string& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(Base64Encode, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors) {
        CBase64 codec;
        EXPECT_EQ(encode(codec, v.first), v.second) << '"' << v.first << '"';
    }
}

TEST(Base64Encode, MatchesOpensslOnRandomBytes) {
    std::mt19937 rng(1);
    for (size_t len = 0; len < 300; len += 1 + len / 16) {
        std::string in(len, '\0');
        for (auto& c : in) c = static_cast<char>(rng());
        CBase64 codec;
        EXPECT_EQ(encode(codec, in), opensslEncode(in)) << len;
    }
    std::string big(100003, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    CBase64 codec;
    EXPECT_EQ(encode(codec, big), opensslEncode(big));
}

TEST(Base64Encode, CStringForm) {
    CBase64 codec;
    codec.Encode(const_cast<char*>("foobar"));
    EXPECT_STREQ(codec.EncodedMessage(), "Zm9vYmFy");
    // A null string leaves the earlier text in place, unlike an input of length 0, which empties
    // it.
    codec.Encode(static_cast<char*>(nullptr));
    EXPECT_STREQ(codec.EncodedMessage(), "Zm9vYmFy");
}

TEST(Base64Encode, ReusedObjectHoldsOnlyTheLatestText) {
    CBase64 codec;
    const std::string longInput(5000, 'x');
    EXPECT_EQ(encode(codec, longInput), opensslEncode(longInput));
    EXPECT_EQ(encode(codec, "fo"), "Zm8=");
    EXPECT_EQ(encode(codec, ""), "");
    EXPECT_STREQ(codec.EncodedMessage(), "");
}

TEST(Base64Encode, EmptyInputOnAFreshObjectAllocatesNothing) {
    CBase64 codec;
    unsigned char byte = 0;
    EXPECT_EQ(codec.Encode(&byte, 0), 0u);
    EXPECT_EQ(codec.EncodedMessage(), nullptr);
}

TEST(Base64Encode, TextAboveEightMebibytesIsTrimmedOnceAndStaysWhole) {
    // 6,300,000 bytes give 8,400,000 characters, above the 8 MiB mark.
    std::string in(6300000, '\0');
    std::mt19937 rng(2);
    for (auto& c : in) c = static_cast<char>(rng());
    struct Probe : CBase64 {
        unsigned capacity() const { return m_EncodedCapacity; }
    } codec;
    EXPECT_EQ(codec.Encode(reinterpret_cast<unsigned char*>(&in[0]), static_cast<unsigned>(in.size())), 8400000u);
    EXPECT_EQ(codec.capacity(), 12603392u);  // next 4096 step above twice the input
    char* first = codec.EncodedMessage();
    EXPECT_EQ(codec.capacity(), 8400001u);
    EXPECT_EQ(std::string(first), opensslEncode(in));
    char* second = codec.EncodedMessage();
    EXPECT_EQ(second, first);
    EXPECT_EQ(codec.capacity(), 8400001u);
}

TEST(Base64Encode, DetachedTextBelongsToTheCallerAndTheObjectEncodesAgain) {
    CBase64 codec;
    EXPECT_EQ(encode(codec, "foo"), "Zm9v");
    // Ownership passes to the caller, who releases the text with free. The object forgets the
    // pointer, so EncodedMessage is null until the next Encode.
    char* detached = codec.DetachMessage();
    ASSERT_NE(detached, nullptr);
    EXPECT_STREQ(detached, "Zm9v");
    EXPECT_EQ(codec.EncodedMessage(), nullptr);
    // The capacity is still recorded, yet the next Encode allocates anew.
    EXPECT_EQ(encode(codec, "foobar"), "Zm9vYmFy");
    // The later Encode wrote to a buffer of its own, so the detached text is unchanged.
    EXPECT_STREQ(detached, "Zm9v");
    free(detached);
    free(codec.DetachMessage());
    unsigned char byte = 0;
    // After a detach, an empty input gives an empty string rather than null. A fresh object, which
    // has had no buffer yet, gives null for the same call.
    EXPECT_EQ(codec.Encode(&byte, 0), 0u);
    ASSERT_NE(codec.EncodedMessage(), nullptr);
    EXPECT_STREQ(codec.EncodedMessage(), "");
    free(codec.DetachMessage());
    codec.ReleaseMem();
}

TEST(Base64Encode, InputTooLongForThirtyTwoBitsIsRefusedUnread) {
    CBase64 codec;
    EXPECT_EQ(encode(codec, "foo"), "Zm9v");
    unsigned char small[4] = {'a', 'b', 'c', 'd'};
    // The length is refused before any byte is read, so a short buffer is safe.
    for (unsigned len : {CBase64::kMaxEncodeLength, CBase64::kMaxEncodeLength + 1, 0x80000000u, 0xFFFFFFFFu}) {
        // kMaxEncodeLength is itself refused, so accepted lengths lie below it. A refusal returns
        // 0 and also empties the text of the earlier call, so that "Zm9v" cannot be taken for the
        // new result.
        EXPECT_EQ(codec.Encode(small, len), 0u) << len;
        ASSERT_NE(codec.EncodedMessage(), nullptr);
        EXPECT_STREQ(codec.EncodedMessage(), "");
    }
    CBase64 fresh;
    EXPECT_EQ(fresh.Encode(small, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(fresh.EncodedMessage(), nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this predefined macro.
#define MACHINEID_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces it through __has_feature instead. The test for it sits in a nested #if because a
// preprocessor without __has_feature could not parse the call, even behind a defined() check on
// the same line.
#define MACHINEID_ASAN 1
#endif
#endif

TEST(Base64Encode, FailedAllocationProducesNoTextAndTheNextEncodeRetries) {
#ifdef MACHINEID_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    // In a child process, an address-space limit makes the allocation fail.
    EXPECT_EXIT(
        {
            std::string in(4u << 20, 'q');
            const std::string expected = opensslEncode(in);
            CBase64 codec;
            encode(codec, "foo");
            rlimit old{};
            getrlimit(RLIMIT_AS, &old);
            rlimit tight = old;
            // Room for 1 MiB more than is mapped now: not for the 8 MiB text.
            unsigned long pages = 0;
            if (FILE* f = fopen("/proc/self/statm", "r")) {
                if (fscanf(f, "%lu", &pages) != 1) pages = 0;
                fclose(f);
            }
            tight.rlim_cur = pages * 4096 + (1u << 20);
            setrlimit(RLIMIT_AS, &tight);
            const unsigned n = codec.Encode(reinterpret_cast<unsigned char*>(&in[0]), static_cast<unsigned>(in.size()));
            const bool failed = n == 0 && codec.EncodedMessage() == nullptr;
            setrlimit(RLIMIT_AS, &old);
            const bool retried = encode(codec, in) == expected;
            std::exit(failed && retried ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

// Counts each step and then hands it to the base class, so the text stays correct while the
// counters show that the overrides were reached.
struct CountingCodec : CBase64 {
    int groups = 0;
    int raws = 0;
    void _EncodeToBuffer(const TempBucket& in, unsigned char* out) override {
        ++groups;
        CBase64::_EncodeToBuffer(in, out);
    }
    void _EncodeRaw(TempBucket& out, const TempBucket& in) override {
        ++raws;
        CBase64::_EncodeRaw(out, in);
    }
};

TEST(Base64Encode, StepsGoThroughTheVirtualSlots) {
    CountingCodec codec;
    EXPECT_EQ(encode(codec, "foobarx"), "Zm9vYmFyeA==");
    // Seven bytes make the groups "foo", "bar" and a padded "x". The short last group goes through
    // both steps as well, which makes three calls of each.
    EXPECT_EQ(codec.groups, 3);
    EXPECT_EQ(codec.raws, 3);
}

}  // namespace
