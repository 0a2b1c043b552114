// Byte-oriented Keccak sponge (FIPS 202) with a digest length chosen at set-up.
//
// With digest lengths 28, 32, 48 and 64 it computes SHA3-224, -256, -384 and
// -512; set up with 16 or 32, then shake_xof and shake_out, it computes
// SHAKE128 and SHAKE256. The rate is 200 - 2 * digest_len bytes.
//
// Valid digest lengths are 1 to 99. sha3_init with any other value sets up a
// context with a digest length of 0 and the full 200-byte rate: absorbing and
// squeezing stay inside the state, and sha3_final (and sha3) write nothing.
//
// A context goes: sha3_init, any number of sha3_update, then either one
// sha3_final or one shake_xof followed by any number of shake_out. Nothing is
// reset afterwards; call sha3_init again before the next digest.
#ifndef PUB_SHA3_H
#define PUB_SHA3_H

#include <stdint.h>

typedef struct {
    union {
        uint8_t bytes[200];  // lane n is bytes 8n..8n+7, least significant first
        uint64_t lanes[25];
    } state;
    int position;      // next byte of the rate to absorb into or squeeze from
    int rate_bytes;    // 200 - 2 * digest_bytes
    int digest_bytes;  // digest length given at set-up
} sha3_ctx_t;

int sha3_init(sha3_ctx_t* ctx, int digest_len);
int sha3_update(sha3_ctx_t* ctx, const void* data, uint64_t len);
int sha3_final(void* out, sha3_ctx_t* ctx);
void* sha3(const void* data, uint64_t len, void* out, int digest_len);

void shake_xof(sha3_ctx_t* ctx);
void shake_out(sha3_ctx_t* ctx, void* out, uint64_t len);

// Keccak-f[1600] on 25 lanes, in place.
void sha3_keccakf(uint64_t lanes[25]);

#endif
