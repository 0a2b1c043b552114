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

#include "machineid/Base64.h"
#include "base64_paths.h"
#include "support/oracles.h"

using namespace machineid;

namespace {

// Encodes a string and checks that the count returned by Encode equals the length of the
// NUL-terminated text. A null text has to come with a count of 0 and is returned as an empty
// string, so a test that must tell null from empty asks EncodedMessage itself.
std::string encode(CBase64& codec, const std::string& in) {
    const unsigned n = codec.Encode(reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())), static_cast<unsigned>(in.size()));
    const char* text = codec.EncodedMessage();
    EXPECT_EQ(text ? strlen(text) : 0u, n);
    return text ? std::string(text) : std::string();
}

TEST(Base64Encode, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // A fresh codec for each vector keeps a buffer left by one from hiding a mistake in the next.
    // The empty vector therefore runs on an object that holds no text yet.
    for (const auto& v : vectors) {
        CBase64 codec;
        EXPECT_EQ(encode(codec, v.first), v.second) << '"' << v.first << '"';
    }
}

TEST(Base64Encode, MatchesOpensslOnRandomBytes) {
    std::mt19937 rng(1);
    // The step is 1 below 16 bytes and grows by one for each further 16, so the short lengths are
    // covered without gaps and the longer ones are sampled with all three remainders modulo 3.
    for (size_t len = 0; len < 300; len += 1 + len / 16) {
        std::string in(len, '\0');
        for (auto& c : in) c = static_cast<char>(rng());
        CBase64 codec;
        EXPECT_EQ(encode(codec, in), oracle::base64(in)) << len;
    }
    // 100003 is 3 * 33334 + 1, so the long text ends in a group of one byte and two pads.
    std::string big(100003, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    CBase64 codec;
    EXPECT_EQ(encode(codec, big), oracle::base64(big));
}

TEST(Base64Encode, CStringForm) {
    CBase64 codec;
    codec.Encode(const_cast<char*>("foobar"));
    EXPECT_STREQ(codec.EncodedMessage(), "Zm9vYmFy");
    // The cast selects the C string overload. A null string is ignored rather than encoded as
    // empty: the text of the previous call has to survive.
    codec.Encode(static_cast<char*>(nullptr));
    EXPECT_STREQ(codec.EncodedMessage(), "Zm9vYmFy");
}

TEST(Base64Encode, ReusedObjectHoldsOnlyTheLatestText) {
    CBase64 codec;
    // The long text comes first so that its remains lie behind the short one; "Zm8=" compares
    // equal only if the terminator is written at the new end.
    const std::string longInput(5000, 'x');
    EXPECT_EQ(encode(codec, longInput), oracle::base64(longInput));
    EXPECT_EQ(encode(codec, "fo"), "Zm8=");
    EXPECT_EQ(encode(codec, ""), "");
    // Empty input on a used object gives an empty text, not null, because the buffer from the
    // earlier calls is still held.
    EXPECT_STREQ(codec.EncodedMessage(), "");
}

// The counterpart of the reuse test: with no buffer from an earlier call, empty input leaves the
// text pointer null.
TEST(Base64Encode, EmptyInputOnAFreshObjectAllocatesNothing) {
    CBase64 codec;
    unsigned char byte = 0;
    EXPECT_EQ(codec.Encode(&byte, 0), 0u);
    EXPECT_EQ(codec.EncodedMessage(), nullptr);
}

TEST(Base64Encode, TextAboveEightMebibytesIsTrimmedOnceAndStaysWhole) {
    // Reaches the protected capacity, the only sign of a trim that can be seen from outside apart
    // from the pointer.
    struct Probe : CBase64 {
        unsigned capacity() const { return m_EncodedCapacity; }
    };
    std::mt19937 rng(2);
    struct Case {
        unsigned inputBytes;
        unsigned textLength;
        unsigned capacityAfter;  // as allocated: the 4096 step above twice the input; trimmed: the text and its NUL
    };
    // The first row: 6291456 / 3 * 4 = 8388608 characters, exactly 8 MiB. Twice the input is
    // 12582912 = 3072 * 4096, and the step above it is 3073 * 4096 = 12587008. Three more input
    // bytes add one group of four characters, which crosses the limit and leaves 8388612 + 1
    // bytes.
    const Case cases[] = {
        {6291456, 8388608, 12587008},  // exactly 8 MiB of text: kept as allocated
        {6291459, 8388612, 8388613},   // the next group past it: trimmed
        {6300000, 8400000, 8400001},
    };
    for (const Case& c : cases) {
        std::string in(c.inputBytes, '\0');
        for (auto& ch : in) ch = static_cast<char>(rng());
        Probe codec;
        EXPECT_EQ(codec.Encode(reinterpret_cast<unsigned char*>(&in[0]), c.inputBytes), c.textLength);
        // Has to be read before EncodedMessage, since that call does the trimming. The formula
        // goes one step up even when twice the input is already a multiple of 4096.
        EXPECT_EQ(codec.capacity(), ((2 * c.inputBytes >> 12) + 1) << 12);
        char* first = codec.EncodedMessage();
        EXPECT_EQ(codec.capacity(), c.capacityAfter) << c.inputBytes;
        // Compared after the trim, so that a text cut short or lost while the buffer shrank would
        // show.
        EXPECT_EQ(std::string(first), oracle::base64(in));
        // A second call must neither move nor shrink the buffer again; otherwise a pointer handed
        // out by the first call would dangle.
        char* second = codec.EncodedMessage();
        EXPECT_EQ(second, first);
        EXPECT_EQ(codec.capacity(), c.capacityAfter);
    }
}

TEST(Base64Encode, DetachedTextBelongsToTheCallerAndTheObjectEncodesAgain) {
    CBase64 codec;
    EXPECT_EQ(encode(codec, "foo"), "Zm9v");
    // From here the caller owns the text and must release it with free; the object no longer
    // reports it, hence the null below.
    char* detached = codec.DetachMessage();
    ASSERT_NE(detached, nullptr);
    EXPECT_STREQ(detached, "Zm9v");
    EXPECT_EQ(codec.EncodedMessage(), nullptr);
    // The capacity is still recorded, yet the next Encode allocates anew.
    EXPECT_EQ(encode(codec, "foobar"), "Zm9vYmFy");
    // The detached text must be untouched by the later encoding, which shows that the object did
    // not go on writing to the buffer it gave away.
    EXPECT_STREQ(detached, "Zm9v");
    free(detached);
    free(codec.DetachMessage());
    unsigned char byte = 0;
    // Unlike on a fresh object, empty input here yields an empty text instead of null, although
    // the buffer was detached just before.
    EXPECT_EQ(codec.Encode(&byte, 0), 0u);
    ASSERT_NE(codec.EncodedMessage(), nullptr);
    EXPECT_STREQ(codec.EncodedMessage(), "");
    free(codec.DetachMessage());
    // Called when the last text has already been detached and freed, so the object must not free
    // that pointer a second time.
    codec.ReleaseMem();
}

TEST(Base64Encode, InputTooLongForThirtyTwoBitsIsRefusedUnread) {
    CBase64 codec;
    // Gives the object a text first, so that the loop can tell an emptied text from one that was
    // left standing.
    EXPECT_EQ(encode(codec, "foo"), "Zm9v");
    unsigned char small[4] = {'a', 'b', 'c', 'd'};
    // The length is refused before any byte is read, so a short buffer is safe.
    for (unsigned len : {CBase64::kMaxEncodeLength, CBase64::kMaxEncodeLength + 1, 0x80000000u, 0xFFFFFFFFu}) {
        // The limit itself is already refused. A refusal returns 0 and empties the old text but
        // keeps its buffer, so the pointer stays non-null.
        EXPECT_EQ(codec.Encode(small, len), 0u) << len;
        ASSERT_NE(codec.EncodedMessage(), nullptr);
        EXPECT_STREQ(codec.EncodedMessage(), "");
    }
    // With no earlier buffer the same refusal leaves the text null, which shows that nothing was
    // allocated for it.
    CBase64 fresh;
    EXPECT_EQ(fresh.Encode(small, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(fresh.EncodedMessage(), nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, Clang through __has_feature. The Clang
// check is nested because a preprocessor without __has_feature could not parse the call on the
// same line. The allocation failure test skips itself when this is defined.
#define MACHINEID_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MACHINEID_ASAN 1
#endif
#endif

// Counts the calls of the two overridable encoding steps and forwards each to the base class, so
// the text stays the same while the route taken becomes visible.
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
    // Seven bytes make two whole groups and a last one of a single byte, hence three calls of each
    // step. An encoder that bypassed the overrides would give the right text but leave the counts
    // at 0.
    EXPECT_EQ(encode(codec, "foobarx"), "Zm9vYmFyeA==");
    EXPECT_EQ(codec.groups, 3);
    EXPECT_EQ(codec.raws, 3);
}

}  // namespace

namespace {

using Bytes = std::vector<unsigned char>;

// Decodes a text and returns a copy of the bytes, so the result outlives later calls on the codec.
// Null and an empty result both come back as an empty vector.
Bytes decode(CBase64& codec, const std::string& text) {
    codec.Decode(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size()));
    // An unlikely starting value, so that a DecodedMessage that fails to set the count is noticed,
    // in particular when it returns null.
    unsigned n = 12345;
    const unsigned char* bytes = codec.DecodedMessage(&n);
    // The form without a count must return the same pointer, so asking twice may not move the
    // buffer.
    EXPECT_EQ(bytes, codec.DecodedMessage());
    if (!bytes) {
        EXPECT_EQ(n, 0u);
        return {};
    }
    return Bytes(bytes, bytes + n);
}

Bytes decode(const std::string& text) {
    CBase64 codec;
    return decode(codec, text);
}

// Sets bit 7 of each character: "Q" (0x51) becomes 0xD1 and "=" (0x3D) becomes 0xBD. The decoder
// is expected to ignore that bit for letters, while its pad count looks for the plain "=" only.
std::string highBits(std::string s) {
    for (auto& c : s) c = static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    return s;
}

using oracle::StepwiseCodec;

// Replaces a step of each kind with one that does the same.
struct OverridingCodec : CBase64 {
    bool _IsBadMimeChar(unsigned char c) override { return CBase64::_IsBadMimeChar(c); }
    void _DecodeRaw(TempBucket& out, const TempBucket& in) override { CBase64::_DecodeRaw(out, in); }
    int _DecodeToBuffer(const TempBucket& in, unsigned char* out) override { return CBase64::_DecodeToBuffer(in, out); }
};

// One input with the exact bytes expected from it. The table is shared by the short test, which
// uses the text as it is, and the long one, which puts it behind a prefix.
struct LenientCase {
    const char* name;
    std::string text;
    Bytes bytes;
    bool longForm;  // the same result after a canonical prefix
};

// Each expected length is three quarters, rounded down, of the characters that are neither white
// space nor "=". "QU*D" shows the values: Q=16, U=20, "*" counts as 62 and D=3, which pack to
// 0x41, 0x4F, 0x83. In "=QQQ" the pad counts as 63, giving 0xFD, 0x04 and a third byte that the
// shortened length drops.
const LenientCase kLenientCases[] = {
    {"one byte", "QQ==", {0x41}, true},
    {"two bytes", "QUI=", {0x41, 0x42}, true},
    {"three bytes", "QUJD", {0x41, 0x42, 0x43}, true},
    {"line break inside", "QU\r\nJD", {0x41, 0x42, 0x43}, true},
    {"spaces inside", "Q U J D", {0x41, 0x42, 0x43}, true},
    {"every white space", std::string("\a\b\t\n\v\f\r QUJD"), {0x41, 0x42, 0x43}, true},
    {"unpadded one byte", "QQ", {0x41}, true},
    {"unpadded two bytes", "QUI", {0x41, 0x42}, true},
    {"a lone final character carries no byte", "QUJDR", {0x41, 0x42, 0x43}, true},
    {"top bits set", highBits("QUJD"), {0x41, 0x42, 0x43}, true},
    {"empty", "", {}, true},
    {"only pads", "====", {}, false},
    {"0xBD is a pad in the group but not counted", highBits("QQ=="), {0x41, 0x00, 0x00}, true},
    {"surplus pad after two bytes", "QUI==", {0x41, 0x42}, true},
    {"surplus pads after one byte", "QQ===", {0x41}, true},
    {"a pad in a short final group counts as 0", "QR=", {0x41}, true},
    {"0x8A is not white space and counts as 62", "QU\x8aJD", {0x41, 0x4F, 0x89}, true},
    {"0xA0 is not white space either", "QU\xa0JD", {0x41, 0x4F, 0x89}, true},
    {"outside the alphabet counts as +", "QU*D", {0x41, 0x4F, 0x83}, true},
    {"+ itself", "QU+D", {0x41, 0x4F, 0x83}, true},
    {"= first in a group counts as /, and shortens", "=QQQ", {0xFD, 0x04}, true},
    {"= second in a group counts as /", "Q=QQ", {0x43, 0xF4}, true},
    {"= third in a group counts as 0", "QU=D", {0x41, 0x40}, true},
    {"a pad inside the text shortens the result", "QQ==QUJD", {0x41, 0x00, 0x00, 0x41}, true},
    {"white space does not end the text", "QUJD \n QUJD", {0x41, 0x42, 0x43, 0x41, 0x42, 0x43}, true},
    {"white space between pads", "QQ= =", {0x41}, true},
};

// Takes the base class by reference, so plain, stepwise and overriding codecs go through the same
// calls and differ only in how they decode.
Bytes decodeWith(CBase64& codec, const std::string& text) { return decode(codec, text); }

// A fresh codec's decoding of text on one of the codec's kernel paths.
Bytes decodeOn(const machineid::Base64Path& path, const std::string& text) {
    CBase64 codec;
    // The path takes a pointer to mutable characters; the copy keeps the caller's text, often a
    // shared table entry, out of its reach.
    std::string copy = text;
    machineid::Base64OnPath::decode(codec, path, reinterpret_cast<unsigned char*>(&copy[0]), static_cast<unsigned>(copy.size()));
    return oracle::decodedBytes(codec);
}

// The kernel paths this CPU runs, the portable one first.
std::vector<const machineid::Base64Path*> runnablePaths() {
    size_t n = 0;
    // base64Paths fills in n, so the table must be fetched before the loop reads the count.
    // Entries the CPU lacks are left out here instead of being reported as skipped.
    const machineid::Base64PathChoice* paths = machineid::base64Paths(&n);
    std::vector<const machineid::Base64Path*> v;
    for (size_t k = 0; k < n; ++k)
        if (paths[k].supported) v.push_back(paths[k].path);
    return v;
}

TEST(Base64Decode, LenientRulesOnEveryPath) {
    for (const LenientCase& c : kLenientCases) {
        CBase64 plain;
        StepwiseCodec stepwise;
        OverridingCodec overriding;
        // The same bytes are demanded of a plain codec, the stepwise one, one with overridden
        // steps and each runnable path, so a shortcut that departs from the lenient rules is named
        // by its message.
        EXPECT_EQ(decodeWith(plain, c.text), c.bytes) << c.name;
        EXPECT_EQ(decodeWith(stepwise, c.text), c.bytes) << c.name << " (stepwise)";
        EXPECT_EQ(decodeWith(overriding, c.text), c.bytes) << c.name << " (overriding a step)";
        for (const machineid::Base64Path* path : runnablePaths()) EXPECT_EQ(decodeOn(*path, c.text), c.bytes) << c.name << " on " << path->name;
    }
}

// Spreads white space through a text, one piece every `every` characters.
std::string spread(const std::string& text, size_t every, const std::string& space) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // No space goes before the first character or after the last: "QUJD" with every = 3
        // becomes "QUJ D". A zero every would divide by zero.
        if (i > 0 && i % every == 0) out += space;
        out += text[i];
    }
    return out;
}

TEST(Base64Decode, LenientRulesInLongTextsAcrossBlocks) {
    // A canonical prefix of 1 to 25 groups puts the case at every offset
    // within and across 16-byte blocks; white space spread through the whole
    // text lands inside and between blocks.
    // Prefixes of 8 groups and more put the case after the blocks of the
    // wide paths (32 and 64 characters) and inside them.
    std::mt19937 rng(8);
    // 75 bytes are 25 groups, enough for the longest prefix below.
    const std::string bytes = oracle::randomString(rng, 75);
    for (size_t groups : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u}) {
        // Whole groups of three bytes encode without padding, so the case that follows starts on a
        // group boundary and no pad of the prefix shortens the result.
        const std::string prefixBytes = bytes.substr(0, 3 * groups);
        const std::string prefix = oracle::base64(prefixBytes);
        for (const LenientCase& c : kLenientCases) {
            if (!c.longForm) continue;
            Bytes expected(prefixBytes.begin(), prefixBytes.end());
            expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
            // The longest text here is little more than 100 characters, so 1000 inserts nothing
            // and tests the case behind its prefix alone.
            for (size_t every : {1u, 3u, 7u, 15u, 16u, 17u, 1000u}) {
                // Pieces of one, two and three characters shift the remaining text by different
                // amounts against the blocks.
                for (const char* space : {" ", "\r\n", "\t \t"}) {
                    const std::string text = spread(prefix + c.text, every, space);
                    StepwiseCodec stepwise;
                    EXPECT_EQ(decodeWith(stepwise, text), expected) << c.name << " after " << groups << " groups, every " << every;
                    for (const machineid::Base64Path* path : runnablePaths())
                        EXPECT_EQ(decodeOn(*path, text), expected) << c.name << " after " << groups << " groups, every " << every << " on " << path->name;
                }
            }
        }
    }
    // Canonical text long enough for many blocks, with spaces only.
    const std::string in = oracle::randomString(rng, 3000);
    // 3000 bytes make 4000 characters, and a space after every fifth one adds 799 that must be
    // dropped without losing a neighbour.
    const std::string spaced = spread(oracle::base64(in), 5, " ");
    for (const machineid::Base64Path* path : runnablePaths()) EXPECT_EQ(decodeOn(*path, spaced), Bytes(in.begin(), in.end())) << path->name;
}

TEST(Base64Decode, EmptyTextOnAFreshObjectAllocatesNothing) {
    CBase64 codec;
    // Starts at a value other than 0 to prove that the count is written even though null is
    // returned.
    unsigned n = 99;
    codec.Decode(const_cast<char*>(""));
    EXPECT_EQ(codec.DecodedMessage(&n), nullptr);
    EXPECT_EQ(n, 0u);
    codec.Decode(static_cast<char*>(nullptr));
    EXPECT_EQ(codec.DecodedMessage(), nullptr);
    // A null count pointer is allowed and means that the caller does not want the length.
    EXPECT_EQ(codec.DecodedMessage(nullptr), nullptr);
}

TEST(Base64Decode, LastGroupLeavesTheUnusedBitsAfterTheLength) {
    CBase64 codec;
    EXPECT_EQ(decode(codec, "QR=="), Bytes{0x41});
    // Reads past the reported length of 1 on purpose: the final group is still written as three
    // bytes. Q is 16 and R is 17, so the second byte is (17 & 15) << 4 = 0x10.
    const unsigned char* bytes = codec.DecodedMessage();
    EXPECT_EQ(bytes[1], 0x10);  // the low four bits of "R"
    EXPECT_EQ(bytes[2], 0x00);
}

TEST(Base64Decode, RoundTripsOfRandomBytes) {
    std::mt19937 rng(3);
    // Both codecs live through the whole loop, so each round also runs on buffers left by the
    // shorter inputs before it.
    CBase64 encoder, decoder;
    for (size_t len = 0; len < 2000; len += 1 + len / 8) {
        const std::string in = oracle::randomString(rng, len);
        const std::string text = encode(encoder, in);
        EXPECT_EQ(decode(decoder, text), Bytes(in.begin(), in.end())) << len;
        // One object for both directions, in turns.
        EXPECT_EQ(decode(encoder, text), Bytes(in.begin(), in.end())) << len;
    }
}

// Decodes with OpenSSL's streaming decoder, which skips line breaks, as a second opinion on the
// same text.
Bytes opensslDecodeLines(const std::string& text) {
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    Bytes out(text.size() + 80);
    int n = 0, tail = 0;
    // A negative result means an error; 0 and 1 both mean success, 0 when the end of the data was
    // recognised. The final call, in contrast, must return exactly 1.
    EXPECT_GE(EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())), 0);
    EXPECT_EQ(EVP_DecodeFinal(ctx, out.data() + n, &tail), 1);
    EVP_ENCODE_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// Ends each line with a newline, the last one too, but leaves empty text empty. The width must not
// be 0, or the loop would not advance.
std::string brokenInto(const std::string& text, size_t width) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + "\n";
    return out;
}

TEST(Base64Decode, MatchesOpensslOnCanonicalAndLineBrokenText) {
    std::mt19937 rng(4);
    // 48 bytes encode to 64 characters and 57 bytes to 76, so these lengths fall just below, on
    // and just above one full line of either width.
    for (size_t len : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 56u, 57u, 58u, 1000u, 4096u, 65536u}) {
        const std::string in = oracle::randomString(rng, len);
        const std::string text = oracle::base64(in);
        const Bytes expected(in.begin(), in.end());
        // Checks the oracle against the original bytes first, so that a failure below points at
        // the codec.
        EXPECT_EQ(opensslDecodeLines(text), expected);
        EXPECT_EQ(decode(text), expected) << len;
        for (size_t width : {64u, 76u}) {
            const std::string lines = brokenInto(text, width);
            EXPECT_EQ(opensslDecodeLines(lines), expected);
            EXPECT_EQ(decode(lines), expected) << len << " in lines of " << width;
            std::string crlf;
            for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            EXPECT_EQ(decode(crlf), expected) << len << " in CRLF lines of " << width;
        }
    }
}

TEST(Base64Decode, ReusedObjectHoldsOnlyTheLatestBytes) {
    std::mt19937 rng(5);
    CBase64 codec;
    const std::string longIn = oracle::randomString(rng, 30000);
    // The 30000 bytes leave a large buffer behind; the later results must take their length from
    // the latest text and not from what the buffer still holds.
    EXPECT_EQ(decode(codec, oracle::base64(longIn)), Bytes(longIn.begin(), longIn.end()));
    EXPECT_EQ(decode(codec, "QUI="), (Bytes{0x41, 0x42}));
    EXPECT_EQ(decode(codec, ""), Bytes{});
}

TEST(Base64Decode, EncodeAfterDecodeKeepsTheBinaryBufferAndDecodesAgain) {
    CBase64 codec;
    EXPECT_EQ(decode(codec, "QUJD"), (Bytes{0x41, 0x42, 0x43}));
    // Remembered to show that encoding empties the binary side by its length alone and does not
    // release or replace the buffer.
    const unsigned char* owned = codec.DecodedMessage();
    EXPECT_EQ(encode(codec, "foobar"), "Zm9vYmFy");
    unsigned n = 99;
    EXPECT_EQ(codec.DecodedMessage(&n), owned);  // kept, and emptied
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(decode(codec, "Zm9v"), (Bytes{'f', 'o', 'o'}));
    EXPECT_EQ(encode(codec, "f"), "Zg==");
    EXPECT_EQ(decode(codec, "Zm8="), (Bytes{'f', 'o'}));
}

TEST(Base64Decode, SetBuffersLoadEachSide) {
    CBase64 codec;
    // The zero inside shows that the bytes are loaded by count and not up to a terminator.
    unsigned char bytes[5] = {1, 2, 3, 0, 5};
    codec.SetDecodeBuffer(bytes, 5);
    unsigned n = 0;
    const unsigned char* held = codec.DecodedMessage(&n);
    EXPECT_EQ(Bytes(held, held + n), Bytes(bytes, bytes + 5));
    // The object holds its own copy, so the caller's array may go away or change afterwards.
    EXPECT_NE(held, bytes);
    // Nothing to load, from a null pointer, empties the binary side.
    codec.SetDecodeBuffer(nullptr, 0);
    EXPECT_EQ(codec.DecodedMessage(&n), held);
    EXPECT_EQ(n, 0u);
    // Loading text drops the white space; encoding it afterwards is unaffected.
    struct Probe : CBase64 {
        // Builds the string from the recorded length, which exposes a length that still counts the
        // dropped white space.
        std::string text() const { return std::string(m_EncodedBuffer, m_EncodedLength); }
    } probe;
    unsigned char text[] = "Q U\r\nJ\tD";
    // Eight characters are passed, without the literal's NUL; Q, U, J and D remain after the
    // space, the line break and the tab are dropped.
    probe.SetEncodeBuffer(text, 8);
    EXPECT_EQ(probe.text(), "QUJD");
}

TEST(Base64Decode, TextTooLongForThirtyTwoBitsIsRefusedUnread) {
    CBase64 codec;
    EXPECT_EQ(decode(codec, "QUJD"), (Bytes{0x41, 0x42, 0x43}));
    // Far shorter than the lengths claimed below, so a decoder that began reading before checking
    // the length would run off the array.
    unsigned char small[4] = {'Q', 'U', 'J', 'D'};
    for (unsigned len : {CBase64::kMaxDecodeLength, 0xFFFFFFFFu}) {
        codec.Decode(small, len);
        unsigned n = 99;
        codec.DecodedMessage(&n);
        EXPECT_EQ(n, 0u) << len;
    }
    // A refusal must not leave the object unusable; the next ordinary text decodes as usual.
    EXPECT_EQ(decode(codec, "QQ=="), Bytes{0x41});
}

TEST(Base64Decode, StepsGoThroughTheVirtualSlots) {
    struct Counting : CBase64 {
        int groups = 0, raws = 0, checks = 0;
        int _DecodeToBuffer(const TempBucket& in, unsigned char* out) override {
            ++groups;
            return CBase64::_DecodeToBuffer(in, out);
        }
        void _DecodeRaw(TempBucket& out, const TempBucket& in) override {
            ++raws;
            CBase64::_DecodeRaw(out, in);
        }
        bool _IsBadMimeChar(unsigned char c) override {
            ++checks;
            // Changes the filter's outcome as well as counting it, so the decoded bytes prove that
            // the override's answer is obeyed.
            return c == '.' || CBase64::_IsBadMimeChar(c);  // also drops dots
        }
    } codec;
    // Nine characters are each checked once. The dot and the space fall away, leaving "QUJDZm8":
    // one full group and one of three characters, hence two calls of each step.
    EXPECT_EQ(decode(codec, "QU.JD Zm8"), (Bytes{0x41, 0x42, 0x43, 'f', 'o'}));
    EXPECT_EQ(codec.checks, 9);
    EXPECT_EQ(codec.groups, 2);
    EXPECT_EQ(codec.raws, 2);
    CBase64 plain;
    // Without the override the dot stays and counts as 62, so the group is "QU.J" and gives 0x41,
    // 0x4F, 0x89. The D is left over alone and carries no byte.
    EXPECT_EQ(decode(plain, "QU.JD"), (Bytes{0x41, 0x4F, 0x89}));
}

TEST(Base64Decode, DecodeToBufferCountsBytesOtherThanFF) {
    CBase64 codec;
    CBase64::TempBucket in;
    in.Clear();
    // Four values of 63 are 24 set bits, three bytes of 0xFF, so the return value is 0 although
    // three bytes are written. It must not be taken for the number of bytes stored.
    in.bytes[0] = in.bytes[1] = in.bytes[2] = in.bytes[3] = 63;
    unsigned char out[3];
    EXPECT_EQ(codec._DecodeToBuffer(in, out), 0);
    in.bytes[3] = 0;
    EXPECT_EQ(codec._DecodeToBuffer(in, out), 1);  // ff ff c0
    in.bytes[2] = 0;
    EXPECT_EQ(codec._DecodeToBuffer(in, out), 2);  // ff f0 00
}

}  // namespace

namespace {

// Lowers the address-space limit to 1 MiB above what is mapped now, so that
// a large allocation fails; the destructor lifts it again.
class TightAddressSpace {
public:
    TightAddressSpace() {
        getrlimit(RLIMIT_AS, &m_old);
        unsigned long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            // The first field of statm is the total mapped size in pages. If it cannot be read,
            // the count stays 0 and the limit becomes 1 MiB in all.
            if (fscanf(f, "%lu", &pages) != 1) pages = 0;
            fclose(f);
        }
        rlimit tight = m_old;
        // Only the soft limit is lowered. The hard one keeps its old value, which lets the
        // destructor raise the soft limit again without privileges.
        tight.rlim_cur = pages * 4096 + (1u << 20);
        setrlimit(RLIMIT_AS, &tight);
    }
    ~TightAddressSpace() { setrlimit(RLIMIT_AS, &m_old); }

private:
    rlimit m_old{};
};

TEST(Base64Codec, FailedAllocationProducesNothingAndTheNextCallRetries) {
#ifdef MACHINEID_ASAN
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    if (getenv("MACHINEID_UNDER_EMULATOR")) GTEST_SKIP() << "qemu-user ignores an address-space limit";
    // In a freshly started child, so that the limit touches nothing else and
    // no memory freed by earlier tests can serve the allocations.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells which part failed: 1 for an allocation that did not fail as expected, 2
    // for the encoding retry and 4 for the decoding retry, so 6 means both retries. The 4 MiB
    // input needs buffers far above the 1 MiB left, while input and expected text are built before
    // the limit applies. The small calls first give both sides a buffer, so a null result also
    // shows that old data is not handed out.
    EXPECT_EXIT(
        {
            std::string in(4u << 20, 'q');
            const std::string text = oracle::base64(in);
            CBase64 codec;
            encode(codec, "foo");
            decode(codec, "Zm9v");
            bool failed;
            {
                TightAddressSpace limit;
                const unsigned n = codec.Encode(reinterpret_cast<unsigned char*>(&in[0]), static_cast<unsigned>(in.size()));
                failed = n == 0 && codec.EncodedMessage() == nullptr;
            }
            const bool encodeRetried = encode(codec, in) == text;
            {
                TightAddressSpace limit;
                unsigned n = 99;
                codec.Decode(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size()));
                failed = failed && codec.DecodedMessage(&n) == nullptr && n == 0;
            }
            const bool decodeRetried = decode(codec, text) == Bytes(in.begin(), in.end());
            std::exit((failed ? 0 : 1) + (encodeRetried ? 0 : 2) + (decodeRetried ? 0 : 4));
        },
        ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
