// cSHAKE and KMAC against the published SP 800-185 sample values and,
// differentially, against OpenSSL's KMAC and SHAKE.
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

// Takes both spellings of the expected outputs: the spaced upper-case pairs of the published
// samples and the unbroken lower-case text of the model. Spaces go first, so that "C1 C3" becomes
// "C1C3" and then the bytes 0xC1, 0xC3. Any other separator would reach std::stoi as a digit.
Bytes hex(const std::string& text) {
    Bytes b;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // The test on i + 1 keeps substr() on whole pairs: an odd last digit is dropped, and empty
    // text gives no bytes.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return b;
}

// The cast wraps at 256, so upTo(400) runs 0 to 255 and then 0 to 143. The model's bytes(i % 256
// ...) wrap the same way, and its outputs for the longer customizations depend on that.
Bytes upTo(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
    return b;
}

using oracle::randomBytes;

const std::string kEmail = "Email Signature";
const std::string kTagged = "My Tagged Application";

// The name is empty and the customization is the same in all four samples, so only the security
// and the data length vary. Data of 4 bytes stay within one block, while 200 bytes exceed both
// rates (168 and 136) and need a second one.
TEST(Cshake, PublishedSamples) {
    struct Sample {
        int security;
        Bytes data;
        const char* out;
    };
    const Sample samples[] = {
        {128, upTo(4), "C1 C3 69 25 B6 40 9A 04 F1 B5 04 FC BC A9 D8 2B 40 17 27 7C B5 ED 2B 20 65 FC 1D 38 14 D5 AA F5"},
        {128, upTo(200), "C5 22 1D 50 E4 F8 22 D9 6A 2E 88 81 A9 61 42 0F 29 4B 7B 24 FE 3D 20 94 BA ED 2C 65 24 CC 16 6B"},
        {256, upTo(4), "D0 08 82 8E 2B 80 AC 9D 22 18 FF EE 1D 07 0C 48 B8 E4 C8 7B FF 32 C9 69 9D 5B 68 96 EE E0 ED D1"
                       "64 02 0E 2B E0 56 08 58 D9 C0 0C 03 7E 34 A9 69 37 C5 61 A7 4C 41 2B B4 C7 46 46 95 27 28 1C 8C"},
        {256, upTo(200), "07 DC 27 B1 1E 51 FB AC 75 BC 7B 3C 1D 98 3E 8B 4B 85 FB 1D EF AF 21 89 12 AC 86 43 02 73 09 17"
                         "27 F4 2B 17 ED 1D F6 3E 8E C1 18 F0 4B 23 63 3C 1D FB 15 74 C8 FB 55 CB 45 DA 8E 25 AF B0 92 BB"},
    };
    for (const Sample& s : samples) {
        // The sample's text also sets how much output is asked for: 32 bytes for cSHAKE128, 64 for
        // cSHAKE256.
        const Bytes expected = hex(s.out);
        Bytes out(expected.size());
        (s.security == 128 ? cshake128 : cshake256)(s.data.data(), s.data.size(), "", 0, kEmail.data(), kEmail.size(), out.data(), out.size());
        EXPECT_EQ(out, expected) << "cSHAKE" << s.security << " of " << s.data.size() << " bytes";
    }
}

TEST(Kmac, PublishedSamples) {
    struct Sample {
        int security;
        Bytes data;
        std::string custom;
        const char* out;
    };
    const Sample samples[] = {
        {128, upTo(4), "", "E5 78 0B 0D 3E A6 F7 D3 A4 29 C5 70 6A A4 3A 00 FA DB D7 D4 96 28 83 9E 31 87 24 3F 45 6E E1 4E"},
        {128, upTo(4), kTagged, "3B 1F BA 96 3C D8 B0 B5 9E 8C 1A 6D 71 88 8B 71 43 65 1A F8 BA 0A 70 70 C0 97 9E 28 11 32 4A A5"},
        {128, upTo(200), kTagged, "1F 5B 4E 6C CA 02 20 9E 0D CB 5C A6 35 B8 9A 15 E2 71 EC C7 60 07 1D FD 80 5F AA 38 F9 72 92 30"},
        {256, upTo(4), kTagged, "20 C5 70 C3 13 46 F7 03 C9 AC 36 C6 1C 03 CB 64 C3 97 0D 0C FC 78 7E 9B 79 59 9D 27 3A 68 D2 F7"
                                "F6 9D 4C C3 DE 9D 10 4A 35 16 89 F2 7C F6 F5 95 1F 01 03 F3 3F 4F 24 87 10 24 D9 C2 77 73 A8 DD"},
        {256, upTo(200), "", "75 35 8C F3 9E 41 49 4E 94 97 07 92 7C EE 0A F2 0A 3F F5 53 90 4C 86 B0 8F 21 CC 41 4B CF D6 91"
                             "58 9D 27 CF 5E 15 36 9C BB FF 8B 9A 4C 2E B1 78 00 85 5D 02 35 FF 63 5D A8 25 33 EC 6B 75 9B 69"},
        {256, upTo(200), kTagged, "B5 86 18 F7 1F 92 E1 D5 6C 1B 8C 55 DD D7 CD 18 8B 97 B4 CA 4D 99 83 1E B2 69 9A 83 7D A2 E4 D9"
                                  "70 FB AC FD E5 00 33 AE A5 85 F1 A2 70 85 10 C3 2D 07 88 08 01 BD 18 28 98 FE 47 68 76 FC 89 65"},
    };
    // One key serves all six samples: the 32 bytes 0x40 to 0x5F.
    Bytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x40 + i);
    for (const Sample& s : samples) {
        // KMAC hashes the requested output length along with the message, so the buffer must have
        // exactly the sample's length. Asking for fewer bytes gives a different value, not the
        // beginning of this one.
        const Bytes expected = hex(s.out);
        Bytes out(expected.size());
        (s.security == 128 ? kmac128 : kmac256)(key.data(), key.size(), s.data.data(), s.data.size(), s.custom.data(), s.custom.size(),
                                                out.data(), out.size());
        EXPECT_EQ(out, expected) << "KMAC" << s.security << " of " << s.data.size() << " bytes, \"" << s.custom << "\"";
    }
}

// Lengths on both sides of multiples of the rate, where the padding of the
// key and the message lands on block boundaries.
std::vector<size_t> straddling(size_t rate) {
    // The small lengths are the empty input and both sides of 8 bytes, the size of one Keccak
    // lane.
    std::vector<size_t> lens = {0, 1, 2, 7, 8, 9};
    // A negative d becomes a huge size_t, but the unsigned sum wraps back: 168 + (-3) gives 165.
    // For a rate of 168 the lengths are 165 to 171, 333 to 339 and 501 to 507.
    for (size_t blocks = 1; blocks <= 3; ++blocks)
        for (int d = -3; d <= 3; ++d) lens.push_back(blocks * rate + static_cast<size_t>(d));
    return lens;
}

// The data length walks the block boundaries while the key, customization and output lengths are
// drawn at random. The fixed seed repeats the same cases on every run; a draw added or moved
// changes all the cases after it.
TEST(Kmac, MatchesOpensslOnRandomInputsAcrossRateBoundaries) {
    std::mt19937 rng(17);
    for (int security : {128, 256}) {
        // The rate is the 200-byte Keccak state less twice the security in bytes: 200 - 32 = 168
        // for 128 bits, 200 - 64 = 136 for 256.
        const size_t rate = security == 128 ? 168 : 136;
        for (size_t dataLen : straddling(rate)) {
            // OpenSSL takes keys of 4 bytes and more.
            const size_t keyLen = 4 + rng() % (2 * rate);
            // About one case in three is given no customization at all, which a plain draw below 2
            // * rate would hardly ever produce.
            const size_t customLen = rng() % 3 == 0 ? 0 : rng() % (2 * rate);
            // Lengths run from 1 to 2 * rate, so many outputs need a second block squeezed.
            const size_t outLen = 1 + rng() % (2 * rate);
            const Bytes key = randomBytes(rng, keyLen), data = randomBytes(rng, dataLen), custom = randomBytes(rng, customLen);
            const Bytes expected = oracle::kmac(security, key, data, custom, outLen);
            Bytes out(outLen);
            (security == 128 ? kmac128 : kmac256)(key.data(), key.size(), data.data(), data.size(), custom.data(), custom.size(),
                                                  out.data(), out.size());
            EXPECT_EQ(out, expected) << "KMAC" << security << " data " << dataLen << " key " << keyLen << " custom " << customLen;
            // Streamed in pieces, with the same result.
            kmac_ctx_t ctx;
            // Key and customization are absorbed ahead of the data, so they are given here, before
            // any update.
            kmac_init(&ctx, security, key.data(), key.size(), custom.data(), custom.size());
            // The condition avoids a remainder by zero for empty data. Otherwise the cut lies
            // between 0 and dataLen - 1, so the first piece may be empty but the second is not.
            const size_t cut = dataLen ? rng() % dataLen : 0;
            kmac_update(&ctx, data.data(), cut);
            kmac_update(&ctx, data.data() + cut, dataLen - cut);
            Bytes streamed(outLen);
            // The length passed here enters the hash, so it has to equal the outLen of the
            // one-shot call for the results to agree.
            kmac_final(&ctx, streamed.data(), streamed.size());
            EXPECT_EQ(streamed, expected);
        }
        // Keys whose encoding fills the block exactly, or one byte less or more.
        for (int d = -1; d <= 1; ++d) {
            const Bytes key = randomBytes(rng, rate - 3 + static_cast<size_t>(d));
            const Bytes data = randomBytes(rng, 5);
            // The customization is a null pointer with length 0, which must count as the empty
            // string the oracle is given.
            Bytes out(24);
            (security == 128 ? kmac128 : kmac256)(key.data(), key.size(), data.data(), data.size(), nullptr, 0, out.data(), out.size());
            EXPECT_EQ(out, oracle::kmac(security, key, data, {}, 24)) << "key of " << key.size();
        }
    }
}

// Every key length from 0 to 400 bytes, where the encoded key's padding to
// the rate can land on a block boundary (KMAC256 with a 131-byte key,
// KMAC128 with 163), against OpenSSL from 4 bytes on and the independent
// model below (tests/model/reference.py: kmac(security, bytes(range(n)),
// bytes(range(5)), 32)); then customization and output lengths on both
// sides of each block boundary, against OpenSSL.
// An output of the independent model: the security, the length a case
// varies (a key's, a customization's), the output in hex.
struct ModelOutput {
    int security;
    size_t length;
    // The length is not stored: the tests ask for 32 bytes of KMAC and 16 of cSHAKE, which the hex
    // text must match.
    const char* out;
};

TEST(Kmac, EveryKeyLengthAndEachBoundaryOfCustomizationAndOutput) {
    const Bytes data = upTo(5);
    const ModelOutput shortKeys[] = {
        {128, 0, "f388bf4d8c72c56e997f0bd9995848c0108317996a78b1ed8fd7699a21357359"},
        {128, 1, "399fcb6b2e1f085f8e3ac7e2e43f5e75f2cff384b98d43411e9800c3d7909298"},
        {128, 2, "1cdce676e5df0753c933fcc7401b47dbc9417c7652ac92d049568d772ba76e12"},
        {128, 3, "879f08518c9e7312713020445b9f4fc2f5de1d26cae20802adbb7f7733558d00"},
        {256, 0, "320664eebef07c5093ba8ec1ba1da3a41f34a67ea759e1f93f6b6cd0031a83f3"},
        {256, 1, "34bfbf702bc1e2c3104e51743bce71d0e1264e72bc9fee0b12bed25d31e462c7"},
        {256, 2, "fab6dfb6eb66ace9baa546ade67e5cd64c36ff1e84ade8aeab89ebf64d4dea77"},
        {256, 3, "cba75dbd90165ad375a84045f6f5204ddecdbd9555a7f1104d513323ac602b15"},
    };
    // The data are fixed at 5 bytes, so a caller varies just the key, the customization or the
    // output length.
    auto kmac = [&](int security, const Bytes& key, const Bytes& custom, size_t outLen) {
        Bytes out(outLen);
        (security == 128 ? kmac128 : kmac256)(key.data(), key.size(), data.data(), data.size(), custom.data(), custom.size(), out.data(),
                                              out.size());
        return out;
    };
    for (const ModelOutput& k : shortKeys)
        EXPECT_EQ(kmac(k.security, upTo(k.length), {}, 32), hex(k.out)) << "KMAC" << k.security << " key " << k.length;
    for (int security : {128, 256}) {
        const size_t rate = security == 128 ? 168 : 136;
        // KMAC pads two bytes of encoded rate, the encoded bit length and the key to whole blocks.
        // A 163-byte key has 1304 bits, whose encoding takes 3 bytes: 2 + 3 + 163 = 168, no
        // padding needed. For KMAC256 it is 2 + 3 + 131 = 136. Going to 400 also passes the second
        // boundary, at 331 and 267 bytes. The ASSERT ends the whole test at the first mismatch.
        for (size_t keyLen = 4; keyLen <= 400; ++keyLen)
            ASSERT_EQ(kmac(security, upTo(keyLen), {}, 32), oracle::kmac(security, upTo(keyLen), data, {}, 32))
                << "KMAC" << security << " key " << keyLen;
        for (size_t customLen : straddling(rate))
            EXPECT_EQ(kmac(security, upTo(32), upTo(customLen), 32), oracle::kmac(security, upTo(32), data, upTo(customLen), 32))
                << "KMAC" << security << " customization " << customLen;
        for (size_t outLen : straddling(rate)) {
            // straddling() starts with 0, useful for inputs, but an empty output leaves nothing to
            // compare.
            if (outLen == 0) continue;
            EXPECT_EQ(kmac(security, upTo(32), {}, outLen), oracle::kmac(security, upTo(32), data, {}, outLen))
                << "KMAC" << security << " output " << outLen;
        }
    }
}

// cSHAKE's customization on both sides of one and two blocks of the rate,
// against the independent model: cshake(security, b"abc", 16, b"",
// bytes(i % 256 for i in range(length))).
TEST(Cshake, CustomizationOnBothSidesOfEachBlockBoundary) {
    const ModelOutput cases[] = {
        {128, 162, "5b6e1535ccf32f76689125b33d2371e9"},
        {128, 163, "60ae3d7c93bce54d95aca24a172aa13c"},
        {128, 164, "f10f93b2a7b725e8da097e9b885f0837"},
        {128, 165, "4cfee8419bdc6d362297a47414e76385"},
        {128, 166, "653d9a8054eada73e8280cd51c422edd"},
        {128, 167, "ba7777183b36b57a35014077e28e3860"},
        {128, 168, "4ca7505eda80d837c28dd4a9e0e7e240"},
        {128, 169, "9b59ab661b834420d1bdc0d8597c27b9"},
        {128, 330, "30ee89e5f6a6db756b7bd142fefaec1f"},
        {128, 331, "ca752f5df1d41f226027ecab4b6ed3a8"},
        {128, 332, "fd2eed9e2a31038cea171a6b4dfc3c1a"},
        {128, 333, "79c9021f1814a85350da587a6b2e4e4e"},
        {128, 334, "04cbde5412d0ebba1b0a0553fb5ab3f4"},
        {128, 335, "a567ff048f26be2f0039ba8ca0e71197"},
        {128, 336, "2b4ebca303bed63a41d206bd9188836d"},
        {128, 337, "58e533d3aaf87440bdad68989da97bd7"},
        {256, 130, "066d2cc229132f881ba377c64e3783fd"},
        {256, 131, "7004281d2cf8fdcf6f0ed80d508a3bce"},
        {256, 132, "007bd4a54086ccff82091c6da3dfd7dd"},
        {256, 133, "b2ced9992cdfd602be5e598b353db7f3"},
        {256, 134, "f255f0ccd3c649d472526581fa67e850"},
        {256, 135, "96dc01bcb42ab35f26bab2b4888e8ce1"},
        {256, 136, "3440e458fb2453624ec81f87c771a366"},
        {256, 137, "c15e454739cf517121f4295d99c64644"},
        {256, 266, "5b02a202faf45220344e2db0be1b9d36"},
        {256, 267, "2b271fa6482a2d9ad23fbc2738eb358a"},
        {256, 268, "4f8b95822406f2b26314495bba6ecdb8"},
        {256, 269, "e64526651ce04a3101a4cdd00ae0b0fa"},
        {256, 270, "7d841936332d20dead0474ca175005ce"},
        {256, 271, "54c669184ae883efc2b2c392d8e1a2bd"},
        {256, 272, "d3b8d7888b8f1cd4ed318e478a384483"},
        {256, 273, "ad933bd4d69fffe5e99523d7a7b3fe46"},
    };
    const std::string abc = "abc";
    for (const ModelOutput& c : cases) {
        // Lengths above 256 rely on upTo() wrapping as the model's bytes do.
        const Bytes custom = upTo(c.length);
        Bytes out(16);
        (c.security == 128 ? cshake128 : cshake256)(abc.data(), abc.size(), nullptr, 0, custom.data(), custom.size(), out.data(), out.size());
        EXPECT_EQ(out, hex(c.out)) << "cSHAKE" << c.security << " customization " << c.length;
    }
}

// The standard defines cSHAKE with both strings empty as plain SHAKE, without the padded prefix
// block and with SHAKE's own suffix bits. The 300 bytes of output take two blocks at rate 168 and
// three at 136.
TEST(Cshake, WithoutNameOrCustomizationIsShake) {
    std::mt19937 rng(19);
    for (int security : {128, 256}) {
        for (size_t len : straddling(security == 128 ? 168 : 136)) {
            const Bytes data = randomBytes(rng, len);
            Bytes expected(300), out(300);
            // The argument expected.size() is read before the assignment replaces the vector, so
            // its initial 300 is the length requested.
            expected = oracle::digest(security == 128 ? EVP_shake128() : EVP_shake256(), data, expected.size());
            (security == 128 ? cshake128 : cshake256)(data.data(), data.size(), nullptr, 0, nullptr, 0, out.data(), out.size());
            EXPECT_EQ(out, expected) << security << " " << len;
        }
    }
    // With a name, it is not SHAKE.
    Bytes shake(32), named(32);
    cshake128("abc", 3, nullptr, 0, nullptr, 0, shake.data(), shake.size());
    // A name alone is enough to leave the SHAKE case, even with the customization empty.
    cshake128("abc", 3, "N", 1, nullptr, 0, named.data(), named.size());
    EXPECT_NE(shake, named);
}

// The calls must come in this order: init, updates, one cshake_xof to end the input, then output.
// Unlike KMAC, cSHAKE does not hash the output length, so output drawn in parts equals output
// drawn at once.
TEST(Cshake, StreamedInPiecesAsAtOnce) {
    std::mt19937 rng(23);
    const Bytes data = randomBytes(rng, 500);
    Bytes once(333);
    cshake256(data.data(), data.size(), "name", 4, kEmail.data(), kEmail.size(), once.data(), once.size());
    cshake_ctx_t ctx;
    cshake_init(&ctx, 256, "name", 4, kEmail.data(), kEmail.size());
    // 500 bytes make 13 pieces of 37 and a last one of 19, which the min() cuts to size. As 37
    // does not divide the rate of 136, pieces cross block boundaries: the fourth covers bytes 111
    // to 147.
    for (size_t at = 0; at < data.size(); at += 37) cshake_update(&ctx, data.data() + at, std::min<size_t>(37, data.size() - at));
    cshake_xof(&ctx);
    Bytes pieces(333);
    // Each call continues where the last one stopped: six of 50 bytes and one of 33. The third,
    // bytes 100 to 149, crosses the first block of output.
    for (size_t at = 0; at < pieces.size(); at += 50) cshake_out(&ctx, pieces.data() + at, std::min<size_t>(50, pieces.size() - at));
    EXPECT_EQ(pieces, once);
}

}  // namespace
