// The outside references the tests, the fuzz targets and the benchmarks
// check against: OpenSSL's Base64, SHA-3, SHAKE and KMAC, random inputs,
// hexadecimal text, and the stepwise codec, which takes the group-by-group
// way through the virtual slots that every derived class gets. The OpenSSL
// calls return an empty result when OpenSSL fails.
#ifndef TESTS_SUPPORT_ORACLES_H
#define TESTS_SUPPORT_ORACLES_H

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <stddef.h>

#include <random>
#include <string>
#include <vector>

#include "machineid/Base64.h"

namespace oracle {

using Bytes = std::vector<unsigned char>;

// Replaces no step, yet goes group by group through the virtual slots.
struct StepwiseCodec : CBase64 {};

template <class Rng>
Bytes randomBytes(Rng& rng, size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

template <class Rng>
std::string randomString(Rng& rng, size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

inline std::string hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
inline std::string hex(const std::string& s) { return hex(s.data(), s.size()); }

// Padded Base64 of n bytes.
inline std::string base64(const void* data, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), static_cast<const unsigned char*>(data), static_cast<int>(n));
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}
inline std::string base64(const std::string& s) { return base64(s.data(), s.size()); }
inline std::string base64(const Bytes& b) { return base64(b.data(), b.size()); }

// A digest of md (outLen bytes for an extendable-output function).
inline Bytes digest(const EVP_MD* md, const void* data, size_t n, size_t outLen) {
    Bytes out(outLen);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, data, n) == 1;
    if (ok && (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF))
        ok = EVP_DigestFinalXOF(ctx, out.data(), outLen) == 1;
    else if (ok)
        ok = EVP_DigestFinal_ex(ctx, out.data(), nullptr) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? out : Bytes();
}
inline Bytes digest(const EVP_MD* md, const Bytes& in, size_t outLen) { return digest(md, in.data(), in.size(), outLen); }

// KMAC128 or KMAC256 of data under key, outLen bytes bound into the MAC.
inline Bytes kmac(int security, const Bytes& key, const Bytes& data, const Bytes& custom, size_t outLen) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, security == 128 ? "KMAC128" : "KMAC256", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    Bytes out(outLen);
    size_t written = 0;
    size_t size = outLen;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_CUSTOM, const_cast<unsigned char*>(custom.data()), custom.size()),
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, data.data(), data.size()) == 1 && EVP_MAC_final(ctx, out.data(), &written, outLen) == 1 &&
                    written == outLen;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return ok ? out : Bytes();
}

// The bytes a codec holds after a decode.
inline Bytes decodedBytes(const CBase64& codec) {
    unsigned n = 0;
    const unsigned char* p = codec.DecodedMessage(&n);
    return p ? Bytes(p, p + n) : Bytes();
}

}  // namespace oracle

#endif
