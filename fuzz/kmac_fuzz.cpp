// KMAC and cSHAKE on arbitrary keys, data and customizations: the same
// result in one call, streamed in arbitrary pieces, and from OpenSSL's KMAC;
// cSHAKE without a name or customization is OpenSSL's SHAKE.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "fuzz_common.h"
#include "machineid/sha3.h"
#include "support/oracles.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    // Bytes 0-3: security, key length, customization length, output length;
    // then the key, the customization and the data; the data's first byte
    // is also where the streamed form cuts it.
    const int security = data[0] & 1 ? 256 : 128;
    const size_t keyLen = 4 + data[1] % 200, customLen = data[2] % 200, outLen = 1 + data[3];
    size_t at = 4;
    auto take = [&](size_t n) {
        n = n < size - at ? n : size - at;
        Bytes b(data + at, data + at + n);
        at += n;
        return b;
    };
    const Bytes key = take(keyLen), custom = take(customLen), msg = take(size);
    if (key.size() < 4) return 0;

    Bytes once(outLen);
    (security == 128 ? kmac128 : kmac256)(key.data(), key.size(), msg.data(), msg.size(), custom.data(), custom.size(), once.data(),
                                          once.size());
    kmac_ctx_t ctx;
    kmac_init(&ctx, security, key.data(), key.size(), custom.data(), custom.size());
    const size_t cut = msg.empty() ? 0 : msg[0] % (msg.size() + 1);
    kmac_update(&ctx, msg.data(), cut);
    kmac_update(&ctx, msg.data() + cut, msg.size() - cut);
    Bytes streamed(outLen);
    kmac_final(&ctx, streamed.data(), streamed.size());
    FUZZ_CHECK(streamed == once);
    FUZZ_CHECK(once == oracle::kmac(security, key, msg, custom, outLen));

    Bytes shake(outLen), plain(outLen);
    (security == 128 ? cshake128 : cshake256)(msg.data(), msg.size(), nullptr, 0, nullptr, 0, plain.data(), plain.size());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, security == 128 ? EVP_shake128() : EVP_shake256(), nullptr);
    EVP_DigestUpdate(md, msg.data(), msg.size());
    EVP_DigestFinalXOF(md, shake.data(), shake.size());
    EVP_MD_CTX_free(md);
    FUZZ_CHECK(plain == shake);
    return 0;
}
