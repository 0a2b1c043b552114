// OpenSSL's SHA3-256, the benchmarks' peer for ours: one context, reused for
// every digest.
#ifndef BENCH_OPENSSL_SHA3_H
#define BENCH_OPENSSL_SHA3_H

#include <openssl/evp.h>

#include <vector>

// Hashes through one EVP context that the constructor allocates and the destructor frees. Each
// digest call initialises it again, so nothing carries over between messages. Copying is deleted
// because two owners would free the same context.
class OpenSslSha3_256 {
public:
    OpenSslSha3_256() : ctx_(EVP_MD_CTX_new()), md_(EVP_sha3_256()) {}
    ~OpenSslSha3_256() { EVP_MD_CTX_free(ctx_); }
    OpenSslSha3_256(const OpenSslSha3_256&) = delete;
    OpenSslSha3_256& operator=(const OpenSslSha3_256&) = delete;

    void digest(const std::vector<unsigned char>& in, unsigned char out[32]) {
        EVP_DigestInit_ex(ctx_, md_, nullptr);
        EVP_DigestUpdate(ctx_, in.data(), in.size());
        EVP_DigestFinal_ex(ctx_, out, nullptr);
    }

private:
    EVP_MD_CTX* ctx_;
    const EVP_MD* md_;
};

#endif
