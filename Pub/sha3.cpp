/*
 * Hashes byte streams with one Keccak sponge and layers SHA-3, SHAKE, cSHAKE and KMAC on it. The
 * layers share the absorb and squeeze loops and differ in the rate, the suffix byte XORed in at
 * padding, and the encoded blocks absorbed before or after the message. A context carries the
 * 200-byte state and a position inside the rate, which means the next byte to absorb into until
 * padding and the next byte to squeeze from afterwards. Calls therefore run in the order init,
 * update, then final, or xof followed by out. Every permutation goes through sha3_keccakf, which
 * hands the lanes to the path keccakPath() returns.
 */
#include "sha3.h"

#include <string.h>

#include "sha3_paths.h"

// Entry n is XORed into lane 0 in round n. The rounds are otherwise identical, so the order of the
// table is part of the permutation.
const uint64_t kKeccakRoundConstants[24] = {
    0x0000000000000001ULL,
    0x0000000000008082ULL,
    0x800000000000808aULL,
    0x8000000080008000ULL,
    0x000000000000808bULL,
    0x0000000080000001ULL,
    0x8000000080008081ULL,
    0x8000000000008009ULL,
    0x000000000000008aULL,
    0x0000000000000088ULL,
    0x0000000080008009ULL,
    0x000000008000000aULL,
    0x000000008000808bULL,
    0x800000000000008bULL,
    0x8000000000008089ULL,
    0x8000000000008003ULL,
    0x8000000000008002ULL,
    0x8000000000000080ULL,
    0x000000000000800aULL,
    0x800000008000000aULL,
    0x8000000080008081ULL,
    0x8000000000008080ULL,
    0x0000000080000001ULL,
    0x8000000080008008ULL
};

namespace {

// n must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
// 64-bit value. The rotations in the round stay between 1 and 62.
inline uint64_t rotl64(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// The lanes are kept in the byte order of the state; on a big-endian host
// they are swapped around the permutation so that the byte view stays put.
inline uint64_t lane_to_host(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

// Byte access to the same storage as the lanes. Padding and squeezing use this view, so digests
// come out in state byte order on any host.
inline uint8_t* state_bytes(sha3_ctx_t* ctx) { return reinterpret_cast<uint8_t*>(ctx->state.lanes); }

inline void permute(sha3_ctx_t* ctx) { sha3_keccakf(ctx->state.lanes); }

// Ends absorbing: the domain bits with the first padding bit, the last
// padding bit at the end of the rate, and the permutation.
void pad_and_permute(sha3_ctx_t* ctx, uint8_t suffix) {
    uint8_t* st = state_bytes(ctx);
    // position is below rate_bytes here, because absorbing permutes as soon as a block is full.
    // When only one byte of the block is left, both XORs hit that byte: suffix 0x06 then gives
    // 0x86, which is why these are XORs and not stores.
    st[ctx->position] ^= suffix;
    st[ctx->rate_bytes - 1] ^= 0x80;
    permute(ctx);
}

}  // namespace

// One round from the lanes A0..A24 into E0..E24.
#define KECCAK_ROUND(A, E, RC) \
    c0 = A##0 ^ A##5 ^ A##10 ^ A##15 ^ A##20;   \
    c1 = A##1 ^ A##6 ^ A##11 ^ A##16 ^ A##21;   \
    c2 = A##2 ^ A##7 ^ A##12 ^ A##17 ^ A##22;   \
    c3 = A##3 ^ A##8 ^ A##13 ^ A##18 ^ A##23;   \
    c4 = A##4 ^ A##9 ^ A##14 ^ A##19 ^ A##24;   \
    d0 = c4 ^ rotl64(c1, 1);                    \
    d1 = c0 ^ rotl64(c2, 1);                    \
    d2 = c1 ^ rotl64(c3, 1);                    \
    d3 = c2 ^ rotl64(c4, 1);                    \
    d4 = c3 ^ rotl64(c0, 1);                    \
    b0 = A##0 ^ d0;                             \
    b1 = rotl64(A##6 ^ d1, 44);                 \
    b2 = rotl64(A##12 ^ d2, 43);                \
    b3 = rotl64(A##18 ^ d3, 21);                \
    b4 = rotl64(A##24 ^ d4, 14);                \
    E##0 = b0 ^ (b1 | b2) ^ (RC);               \
    E##1 = b1 ^ (~b2 | b3);                     \
    E##2 = b2 ^ (b3 & b4);                      \
    E##3 = b3 ^ (b4 | b0);                      \
    E##4 = b4 ^ (b0 & b1);                      \
    b0 = rotl64(A##3 ^ d3, 28);                 \
    b1 = rotl64(A##9 ^ d4, 20);                 \
    b2 = rotl64(A##10 ^ d0, 3);                 \
    b3 = rotl64(A##16 ^ d1, 45);                \
    b4 = rotl64(A##22 ^ d2, 61);                \
    E##5 = b0 ^ (b1 | b2);                      \
    E##6 = b1 ^ (b2 & b3);                      \
    E##7 = b2 ^ (b3 | ~b4);                     \
    E##8 = b3 ^ (b4 | b0);                      \
    E##9 = b4 ^ (b0 & b1);                      \
    b0 = rotl64(A##1 ^ d1, 1);                  \
    b1 = rotl64(A##7 ^ d2, 6);                  \
    b2 = rotl64(A##13 ^ d3, 25);                \
    b3 = rotl64(A##19 ^ d4, 8);                 \
    b4 = rotl64(A##20 ^ d0, 18);                \
    E##10 = b0 ^ (b1 | b2);                     \
    E##11 = b1 ^ (b2 & b3);                     \
    E##12 = b2 ^ (~b3 & b4);                    \
    E##13 = ~b3 ^ (b4 | b0);                    \
    E##14 = b4 ^ (b0 & b1);                     \
    b0 = rotl64(A##4 ^ d4, 27);                 \
    b1 = rotl64(A##5 ^ d0, 36);                 \
    b2 = rotl64(A##11 ^ d1, 10);                \
    b3 = rotl64(A##17 ^ d2, 15);                \
    b4 = rotl64(A##23 ^ d3, 56);                \
    E##15 = b0 ^ (b1 & b2);                     \
    E##16 = b1 ^ (b2 | b3);                     \
    E##17 = b2 ^ (~b3 | b4);                    \
    E##18 = ~b3 ^ (b4 & b0);                    \
    E##19 = b4 ^ (b0 | b1);                     \
    b0 = rotl64(A##2 ^ d2, 62);                 \
    b1 = rotl64(A##8 ^ d3, 55);                 \
    b2 = rotl64(A##14 ^ d4, 39);                \
    b3 = rotl64(A##15 ^ d0, 41);                \
    b4 = rotl64(A##21 ^ d1, 2);                 \
    E##20 = b0 ^ (~b1 & b2);                    \
    E##21 = ~b1 ^ (b2 | b3);                    \
    E##22 = b2 ^ (b3 & b4);                     \
    E##23 = b3 ^ (b4 | b0);                     \
    E##24 = b4 ^ (b0 & b1);                    

// Each round is theta, then rho, pi and chi one output row at a time, which
// keeps few values live. Two rounds per pass swap the a and e lanes. The
// lanes 1, 2, 8, 12, 17 and 20 are held complemented during the rounds, so
// that chi needs 6 NOTs per round instead of 25.
void keccakf_portable(uint64_t lanes[25]) {
    // The lanes are copied into locals for all the rounds and written back at the end. The six
    // loaded with ~ here must be exactly the six stored with ~ below, or the result is wrong in
    // those lanes.
    uint64_t a0 = lane_to_host(lanes[0]);
    uint64_t a1 = ~lane_to_host(lanes[1]);
    uint64_t a2 = ~lane_to_host(lanes[2]);
    uint64_t a3 = lane_to_host(lanes[3]);
    uint64_t a4 = lane_to_host(lanes[4]);
    uint64_t a5 = lane_to_host(lanes[5]);
    uint64_t a6 = lane_to_host(lanes[6]);
    uint64_t a7 = lane_to_host(lanes[7]);
    uint64_t a8 = ~lane_to_host(lanes[8]);
    uint64_t a9 = lane_to_host(lanes[9]);
    uint64_t a10 = lane_to_host(lanes[10]);
    uint64_t a11 = lane_to_host(lanes[11]);
    uint64_t a12 = ~lane_to_host(lanes[12]);
    uint64_t a13 = lane_to_host(lanes[13]);
    uint64_t a14 = lane_to_host(lanes[14]);
    uint64_t a15 = lane_to_host(lanes[15]);
    uint64_t a16 = lane_to_host(lanes[16]);
    uint64_t a17 = ~lane_to_host(lanes[17]);
    uint64_t a18 = lane_to_host(lanes[18]);
    uint64_t a19 = lane_to_host(lanes[19]);
    uint64_t a20 = ~lane_to_host(lanes[20]);
    uint64_t a21 = lane_to_host(lanes[21]);
    uint64_t a22 = lane_to_host(lanes[22]);
    uint64_t a23 = lane_to_host(lanes[23]);
    uint64_t a24 = lane_to_host(lanes[24]);
    uint64_t e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21, e22, e23, e24;
    uint64_t c0, c1, c2, c3, c4, d0, d1, d2, d3, d4, b0, b1, b2, b3, b4;
    // The first round of a pass reads a and writes e, the second reads e and writes a. As 24 is
    // even, the final state always ends in the a lanes, which the stores below read. Both rounds
    // keep the same lanes complemented, so nothing is inverted between them.
    for (int round = 0; round < 24; round += 2) {
        KECCAK_ROUND(a, e, kKeccakRoundConstants[round]);
        KECCAK_ROUND(e, a, kKeccakRoundConstants[round + 1]);
    }
    lanes[0] = lane_to_host(a0);
    lanes[1] = lane_to_host(~a1);
    lanes[2] = lane_to_host(~a2);
    lanes[3] = lane_to_host(a3);
    lanes[4] = lane_to_host(a4);
    lanes[5] = lane_to_host(a5);
    lanes[6] = lane_to_host(a6);
    lanes[7] = lane_to_host(a7);
    lanes[8] = lane_to_host(~a8);
    lanes[9] = lane_to_host(a9);
    lanes[10] = lane_to_host(a10);
    lanes[11] = lane_to_host(a11);
    lanes[12] = lane_to_host(~a12);
    lanes[13] = lane_to_host(a13);
    lanes[14] = lane_to_host(a14);
    lanes[15] = lane_to_host(a15);
    lanes[16] = lane_to_host(a16);
    lanes[17] = lane_to_host(~a17);
    lanes[18] = lane_to_host(a18);
    lanes[19] = lane_to_host(a19);
    lanes[20] = lane_to_host(~a20);
    lanes[21] = lane_to_host(a21);
    lanes[22] = lane_to_host(a22);
    lanes[23] = lane_to_host(a23);
    lanes[24] = lane_to_host(a24);
}

#undef KECCAK_ROUND

// The single entry to the permutation for this code, so the choice of implementation stays behind
// keccakPath().
void sha3_keccakf(uint64_t lanes[25]) { keccakPath().permute(lanes); }

// Clears the whole state, so a fresh or an already used context may be passed. The return value is
// always 1, also for a length that is replaced by 0.
int sha3_init(sha3_ctx_t* ctx, int digest_len) {
    memset(ctx->state.lanes, 0, sizeof ctx->state.lanes);
    // The upper limit keeps the rate at 2 bytes or more: 99 gives 200 - 198 = 2, while 100 would
    // give 0 and padding would then write before the state.
    if (digest_len < 1 || digest_len > 99) digest_len = 0;
    ctx->digest_bytes = digest_len;
    ctx->rate_bytes = 200 - 2 * digest_len;
    ctx->position = 0;
    return 1;
}

// Absorbs input in pieces of any size: position carries over, so several calls give the same state
// as one call with the joined data. With len 0 the data pointer is not read.
int sha3_update(sha3_ctx_t* ctx, const void* data, uint64_t len) {
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint8_t* st = state_bytes(ctx);
    const int rate = ctx->rate_bytes;
    const int rate_lanes_end = rate & ~7;  // whole lanes inside the rate
    int pos = ctx->position;
    while (len > 0) {
        // The fast branch needs a lane boundary, a whole lane left in the rate and 8 bytes of
        // input; otherwise a single byte is taken. From position 3, five single bytes reach
        // position 8 and lanes take over. With a rate of 198, lanes stop at 192 and the last six
        // bytes go singly.
        if ((pos & 7) == 0 && pos < rate_lanes_end && len >= 8) {
            // Whole lanes: XOR eight input bytes at a time.
            uint64_t* lane = ctx->state.lanes + (pos >> 3);
            while (pos < rate_lanes_end && len >= 8) {
                uint64_t v;
                // The input may have any alignment, so the lane is read through memcpy and not
                // through a cast pointer.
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
        // Permuting at once when the block fills keeps position below the rate on return, which
        // padding relies on. With a 136-byte rate, exactly 136 bytes of input leave position 0,
        // and the padding then fills a block of its own.
        if (pos == rate) {
            permute(ctx);
            pos = 0;
        }
    }
    ctx->position = pos;
    return 1;
}

// 0x06 holds the SHA-3 domain bits 01 followed by the first padding bit. The digest is read from
// the start of the state in one copy without a further permutation: SHA3-512 takes 64 bytes out of
// a 72-byte rate.
int sha3_final(void* out, sha3_ctx_t* ctx) {
    pad_and_permute(ctx, 0x06);
    if (ctx->digest_bytes > 0) memcpy(out, state_bytes(ctx), static_cast<size_t>(ctx->digest_bytes));
    return 1;
}

// One-shot form on a local context; out is returned unchanged for use in an expression.
void* sha3(const void* data, uint64_t len, void* out, int digest_len) {
    sha3_ctx_t ctx;
    sha3_init(&ctx, digest_len);
    sha3_update(&ctx, data, len);
    sha3_final(out, &ctx);
    return out;
}

// 0x1F holds the SHAKE bits 1111 and the first padding bit. Position still marks the end of the
// input after padding, so it is set to 0 to make squeezing start at the first byte of the block.
void shake_xof(sha3_ctx_t* ctx) {
    pad_and_permute(ctx, 0x1F);
    ctx->position = 0;
}

// Successive calls continue one output stream, so splitting a request does not change the bytes.
// At a rate of 168, asking for 200 bytes copies 168, permutes, copies 32 and leaves position 32
// for the next call.
void shake_out(sha3_ctx_t* ctx, void* out, uint64_t len) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    const uint8_t* st = state_bytes(ctx);
    int pos = ctx->position;
    while (len > 0) {
        // The permutation waits until another byte is wanted, so a request that ends exactly at
        // the rate leaves position equal to it and the next call permutes first.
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
    // A byte count times 8 can need 67 bits. The top three go into be[0] and the shifted value
    // fills the other eight bytes, so no length overflows.
    be[0] = static_cast<uint8_t>(bytes >> 61);
    const uint64_t low = bytes << 3;
    for (int i = 0; i < 8; ++i) be[1 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
    int first = 0;
    while (first < 8 && be[first] == 0) ++first;
    // For 32 bytes the count is 256 bits: be[7] is 1, be[8] is 0, first is 7 and n is 2, giving 02
    // 01 00 on the left form and 01 00 02 on the right. For 0 bytes the search stops at index 8,
    // so one zero byte remains and the left form is 01 00. The longest result is 9 + 1 = 10 bytes,
    // the size of out.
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
    // Collects bytes from the least significant up, so they are reversed into out below. The n ==
    // 0 test makes a value of 0 still produce one byte. A rate of 168 becomes 01 A8.
    for (uint64_t v = value; n == 0 || v != 0; v >>= 8) be[n++] = static_cast<uint8_t>(v);
    uint8_t out[9];
    out[0] = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) out[1 + i] = be[n - 1 - i];
    sha3_update(ctx, out, static_cast<uint64_t>(n) + 1);
}

// encode_string: the length in bits, left-encoded, then the bytes.
uint64_t absorb_encoded_string(sha3_ctx_t* ctx, const void* s, uint64_t len) {
    // The length goes in before the bytes, so the border between two consecutive strings is part
    // of the input: "ab" then "c" absorbs differently from "a" then "bc".
    uint8_t head[10];
    const size_t n = encode_bits(len, true, head);
    sha3_update(ctx, head, n);
    sha3_update(ctx, s, len);
    return n + len;
}

// Zeros up to the end of the block: bytepad's tail.
void absorb_zeros_to_block(sha3_ctx_t* ctx) {
    static const uint8_t zeros[200] = {};
    // At position 0 the block is already complete and has been permuted, so no block of zeros is
    // added. Otherwise the zeros reach the rate exactly, and sha3_update permutes and returns
    // position to 0.
    if (ctx->position != 0) sha3_update(ctx, zeros, static_cast<uint64_t>(ctx->rate_bytes - ctx->position));
}

}  // namespace

void cshake_init(cshake_ctx_t* ctx, int security, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len) {
    // 128 selects the 168-byte rate; any other value selects the 136-byte rate of the 256-bit
    // strength.
    sha3_init(&ctx->sponge, security == 128 ? 16 : 32);
    // With both strings empty cSHAKE is defined to equal SHAKE, so no prefix block is absorbed and
    // the SHAKE suffix is kept.
    if (name_len == 0 && custom_len == 0) {
        ctx->suffix = 0x1F;  // SHAKE
        return;
    }
    // 0x04 is two zero domain bits and the first padding bit, which separates this output from
    // SHAKE and SHA-3. cshake_xof applies it later, so it has to stay in the context until then.
    ctx->suffix = 0x04;
    // bytepad(encode_string(N) || encode_string(S), rate)
    absorb_left_encoded(&ctx->sponge, static_cast<uint64_t>(ctx->sponge.rate_bytes));
    absorb_encoded_string(&ctx->sponge, name, name_len);
    absorb_encoded_string(&ctx->sponge, custom, custom_len);
    absorb_zeros_to_block(&ctx->sponge);
}

void cshake_update(cshake_ctx_t* ctx, const void* data, uint64_t len) { sha3_update(&ctx->sponge, data, len); }

// Ends the input with the suffix cshake_init chose. It must run once, after the last update and
// before the first cshake_out.
void cshake_xof(cshake_ctx_t* ctx) {
    pad_and_permute(&ctx->sponge, ctx->suffix);
    ctx->sponge.position = 0;
}

void cshake_out(cshake_ctx_t* ctx, void* out, uint64_t len) { shake_out(&ctx->sponge, out, len); }

// Absorbs two padded prefixes, first the function name with the customization and then the key, so
// the message starts on a block boundary. The name is never empty, so the SHAKE shortcut is not
// taken. With security 256 and a 32-byte key, the key part is 2 + 3 + 32 = 37 bytes and 99 zeros
// fill the 136-byte block.
void kmac_init(kmac_ctx_t* ctx, int security, const void* key, uint64_t key_len, const void* custom, uint64_t custom_len) {
    cshake_init(ctx, security, "KMAC", 4, custom, custom_len);
    // bytepad(encode_string(K), rate)
    absorb_left_encoded(&ctx->sponge, static_cast<uint64_t>(ctx->sponge.rate_bytes));
    absorb_encoded_string(&ctx->sponge, key, key_len);
    absorb_zeros_to_block(&ctx->sponge);
}

void kmac_update(kmac_ctx_t* ctx, const void* data, uint64_t len) { sha3_update(&ctx->sponge, data, len); }

// The output length is absorbed after the message, so a shorter tag is not a prefix of a longer
// one. For 32 bytes the tail is 01 00 02.
void kmac_final(kmac_ctx_t* ctx, void* out, uint64_t out_len) {
    uint8_t tail[10];
    // encode_bits runs while the arguments are evaluated, so tail is filled before sha3_update
    // reads it.
    sha3_update(&ctx->sponge, tail, encode_bits(out_len, false, tail));  // right_encode(L)
    cshake_xof(ctx);
    cshake_out(ctx, out, out_len);
}

namespace {

// The whole cSHAKE sequence on a local context, shared by both strengths; the public wrappers
// differ only in the security value.
void cshake_once(int security, const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom,
                 uint64_t custom_len, void* out, uint64_t out_len) {
    cshake_ctx_t ctx;
    cshake_init(&ctx, security, name, name_len, custom, custom_len);
    cshake_update(&ctx, data, len);
    cshake_xof(&ctx);
    cshake_out(&ctx, out, out_len);
}

// The same for KMAC. There is no separate xof step, because kmac_final pads and squeezes itself.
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
