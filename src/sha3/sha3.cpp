// The sponge of FIPS 202 over the permutation this CPU runs: absorbing,
// padding and squeezing for SHA-3 and SHAKE, and on top of them cSHAKE and
// KMAC (NIST SP 800-185). The permutation itself lives with its paths.
#include "machineid/sha3.h"

#include <string.h>

#include "sha3_paths.h"

namespace {

inline uint8_t* state_bytes(sha3_ctx_t* ctx) { return reinterpret_cast<uint8_t*>(ctx->state.lanes); }

inline void permute(sha3_ctx_t* ctx) { sha3_keccakf(ctx->state.lanes); }

// Ends absorbing: the domain bits with the first padding bit, the last
// padding bit at the end of the rate, and the permutation.
void pad_and_permute(sha3_ctx_t* ctx, uint8_t suffix) {
    uint8_t* st = state_bytes(ctx);
    st[ctx->position] ^= suffix;
    st[ctx->rate_bytes - 1] ^= 0x80;
    permute(ctx);
}

}  // namespace


void sha3_keccakf(uint64_t lanes[25]) { machineid::keccakPath().permute(lanes); }

int sha3_init(sha3_ctx_t* ctx, int digest_len) {
    memset(ctx->state.lanes, 0, sizeof ctx->state.lanes);
    if (digest_len < 1 || digest_len > 99) digest_len = 0;
    ctx->digest_bytes = digest_len;
    ctx->rate_bytes = 200 - 2 * digest_len;
    ctx->position = 0;
    return 1;
}

int sha3_update(sha3_ctx_t* ctx, const void* data, uint64_t len) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint8_t* st = state_bytes(ctx);
    const int rate = ctx->rate_bytes;
    const int rate_lanes_end = rate & ~7;  // whole lanes inside the rate
    int pos = ctx->position;
    while (len > 0) {
        if (pos == 0 && rate == rate_lanes_end && len >= static_cast<uint64_t>(rate)) {
            // Whole blocks from a block's start: the path absorbs them all.
            const size_t blocks = static_cast<size_t>(len / static_cast<uint64_t>(rate));
            machineid::keccakPath().absorbBlocks(ctx->state.lanes, in, blocks, static_cast<unsigned>(rate / 8));
            in += blocks * static_cast<size_t>(rate);
            len -= blocks * static_cast<uint64_t>(rate);
            continue;
        }
        if ((pos & 7) == 0 && pos < rate_lanes_end && len >= 8) {
            // Whole lanes: XOR eight input bytes at a time.
            uint64_t* lane = ctx->state.lanes + (pos >> 3);
            while (pos < rate_lanes_end && len >= 8) {
                uint64_t v;
                memcpy(&v, in, 8);
                *lane++ ^= v;  // bytewise XOR: no byte-order conversion needed
                in += 8;
                len -= 8;
                pos += 8;
            }
        } else {
            st[pos++] ^= *in++;
            --len;
        }
        if (pos == rate) {
            permute(ctx);
            pos = 0;
        }
    }
    ctx->position = pos;
    return 1;
}

int sha3_final(void* out, sha3_ctx_t* ctx) {
    pad_and_permute(ctx, 0x06);
    if (ctx->digest_bytes > 0) memcpy(out, state_bytes(ctx), static_cast<size_t>(ctx->digest_bytes));
    return 1;
}

void* sha3(const void* data, uint64_t len, void* out, int digest_len) {
    sha3_ctx_t ctx;
    sha3_init(&ctx, digest_len);
    sha3_update(&ctx, data, len);
    sha3_final(out, &ctx);
    return out;
}

void shake_xof(sha3_ctx_t* ctx) {
    pad_and_permute(ctx, 0x1F);
    ctx->position = 0;
}

void shake_out(sha3_ctx_t* ctx, void* out, uint64_t len) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    const uint8_t* st = state_bytes(ctx);
    int pos = ctx->position;
    while (len > 0) {
        if (pos >= ctx->rate_bytes) {
            permute(ctx);
            pos = 0;
        }
        uint64_t n = static_cast<uint64_t>(ctx->rate_bytes - pos);
        if (n > len) n = len;
        memcpy(dst, st + pos, static_cast<size_t>(n));
        dst += n;
        len -= n;
        pos += static_cast<int>(n);
    }
    ctx->position = pos;
}

namespace {

// left_encode and right_encode of a byte count taken in bits (SP 800-185,
// 2.3.1): the bit count big-endian in as few bytes as it needs (at least
// one), with that number of bytes before it or after it.
size_t encode_bits(uint64_t bytes, bool left, uint8_t out[10]) {
    uint8_t be[9];
    be[0] = static_cast<uint8_t>(bytes >> 61);
    const uint64_t low = bytes << 3;
    for (int i = 0; i < 8; ++i) be[1 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
    int first = 0;
    while (first < 8 && be[first] == 0) ++first;
    const uint8_t n = static_cast<uint8_t>(9 - first);
    size_t k = 0;
    if (left) out[k++] = n;
    for (int i = first; i < 9; ++i) out[k++] = be[i];
    if (!left) out[k++] = n;
    return k;
}

// left_encode of a small integer (not a bit count): the rate in bytepad.
void absorb_left_encoded(sha3_ctx_t* ctx, uint64_t value) {
    uint8_t be[8];
    int n = 0;
    for (uint64_t v = value; n == 0 || v != 0; v >>= 8) be[n++] = static_cast<uint8_t>(v);
    uint8_t out[9];
    out[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) out[1 + i] = be[n - 1 - i];
    sha3_update(ctx, out, static_cast<uint64_t>(n) + 1);
}

// encode_string: the length in bits, left-encoded, then the bytes.
uint64_t absorb_encoded_string(sha3_ctx_t* ctx, const void* s, uint64_t len) {
    uint8_t head[10];
    const size_t n = encode_bits(len, true, head);
    sha3_update(ctx, head, n);
    sha3_update(ctx, s, len);
    return n + len;
}

// Zeros up to the end of the block: bytepad's tail.
void absorb_zeros_to_block(sha3_ctx_t* ctx) {
    static const uint8_t zeros[200] = {};
    if (ctx->position != 0) sha3_update(ctx, zeros, static_cast<uint64_t>(ctx->rate_bytes - ctx->position));
}

}  // namespace

void cshake_init(cshake_ctx_t* ctx, int security, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len) {
    sha3_init(&ctx->sponge, security == 128 ? 16 : 32);
    if (name_len == 0 && custom_len == 0) {
        ctx->suffix = 0x1F;  // SHAKE
        return;
    }
    ctx->suffix = 0x04;
    // bytepad(encode_string(N) || encode_string(S), rate)
    absorb_left_encoded(&ctx->sponge, static_cast<uint64_t>(ctx->sponge.rate_bytes));
    absorb_encoded_string(&ctx->sponge, name, name_len);
    absorb_encoded_string(&ctx->sponge, custom, custom_len);
    absorb_zeros_to_block(&ctx->sponge);
}

void cshake_update(cshake_ctx_t* ctx, const void* data, uint64_t len) { sha3_update(&ctx->sponge, data, len); }

void cshake_xof(cshake_ctx_t* ctx) {
    pad_and_permute(&ctx->sponge, ctx->suffix);
    ctx->sponge.position = 0;
}

void cshake_out(cshake_ctx_t* ctx, void* out, uint64_t len) { shake_out(&ctx->sponge, out, len); }

void kmac_init(kmac_ctx_t* ctx, int security, const void* key, uint64_t key_len, const void* custom, uint64_t custom_len) {
    cshake_init(ctx, security, "KMAC", 4, custom, custom_len);
    // bytepad(encode_string(K), rate)
    absorb_left_encoded(&ctx->sponge, static_cast<uint64_t>(ctx->sponge.rate_bytes));
    absorb_encoded_string(&ctx->sponge, key, key_len);
    absorb_zeros_to_block(&ctx->sponge);
}

void kmac_update(kmac_ctx_t* ctx, const void* data, uint64_t len) { sha3_update(&ctx->sponge, data, len); }

void kmac_final(kmac_ctx_t* ctx, void* out, uint64_t out_len) {
    uint8_t tail[10];
    sha3_update(&ctx->sponge, tail, encode_bits(out_len, false, tail));  // right_encode(L)
    cshake_xof(ctx);
    cshake_out(ctx, out, out_len);
}

namespace {

void cshake_once(int security, const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom,
                 uint64_t custom_len, void* out, uint64_t out_len) {
    cshake_ctx_t ctx;
    cshake_init(&ctx, security, name, name_len, custom, custom_len);
    cshake_update(&ctx, data, len);
    cshake_xof(&ctx);
    cshake_out(&ctx, out, out_len);
}

void kmac_once(int security, const void* key, uint64_t key_len, const void* data, uint64_t len, const void* custom,
               uint64_t custom_len, void* out, uint64_t out_len) {
    kmac_ctx_t ctx;
    kmac_init(&ctx, security, key, key_len, custom, custom_len);
    kmac_update(&ctx, data, len);
    kmac_final(&ctx, out, out_len);
}

}  // namespace

void cshake128(const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len,
               void* out, uint64_t out_len) {
    cshake_once(128, data, len, name, name_len, custom, custom_len, out, out_len);
}

void cshake256(const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len,
               void* out, uint64_t out_len) {
    cshake_once(256, data, len, name, name_len, custom, custom_len, out, out_len);
}

void kmac128(const void* key, uint64_t key_len, const void* data, uint64_t len, const void* custom, uint64_t custom_len,
             void* out, uint64_t out_len) {
    kmac_once(128, key, key_len, data, len, custom, custom_len, out, out_len);
}

void kmac256(const void* key, uint64_t key_len, const void* data, uint64_t len, const void* custom, uint64_t custom_len,
             void* out, uint64_t out_len) {
    kmac_once(256, key, key_len, data, len, custom, custom_len, out, out_len);
}
