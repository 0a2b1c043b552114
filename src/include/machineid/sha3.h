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
#ifndef MACHINEID_SHA3_H
#define MACHINEID_SHA3_H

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

// The set-up, absorb and finish steps always return 1; sha3 returns out.
int sha3_init(sha3_ctx_t* ctx, int digest_len);
int sha3_update(sha3_ctx_t* ctx, const void* data, uint64_t len);
int sha3_final(void* out, sha3_ctx_t* ctx);
void* sha3(const void* data, uint64_t len, void* out, int digest_len);

void shake_xof(sha3_ctx_t* ctx);
void shake_out(sha3_ctx_t* ctx, void* out, uint64_t len);

// Keccak-f[1600] on 25 lanes, in place.
void sha3_keccakf(uint64_t lanes[25]);

// cSHAKE and KMAC (NIST SP 800-185). Lengths are in bytes; out_len bytes of
// output are written. cSHAKE with an empty name and customization is SHAKE.
void cshake128(const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len,
               void* out, uint64_t out_len);
void cshake256(const void* data, uint64_t len, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len,
               void* out, uint64_t out_len);
void kmac128(const void* key, uint64_t key_len, const void* data, uint64_t len, const void* custom, uint64_t custom_len,
             void* out, uint64_t out_len);
void kmac256(const void* key, uint64_t key_len, const void* data, uint64_t len, const void* custom, uint64_t custom_len,
             void* out, uint64_t out_len);

// The streaming forms. A cSHAKE context goes: cshake_init, any number of
// cshake_update, cshake_xof, then any number of cshake_out. A KMAC context
// goes: kmac_init, any number of kmac_update, then one kmac_final, whose
// out_len is the output length that the MAC binds.
typedef struct {
    sha3_ctx_t sponge;
    uint8_t suffix;  // the domain bits and first padding bit: 0x04, or 0x1F for plain SHAKE
} cshake_ctx_t;

// security is 128 or 256; any other value is taken as 256.
void cshake_init(cshake_ctx_t* ctx, int security, const void* name, uint64_t name_len, const void* custom, uint64_t custom_len);
void cshake_update(cshake_ctx_t* ctx, const void* data, uint64_t len);
void cshake_xof(cshake_ctx_t* ctx);
void cshake_out(cshake_ctx_t* ctx, void* out, uint64_t len);

typedef cshake_ctx_t kmac_ctx_t;

void kmac_init(kmac_ctx_t* ctx, int security, const void* key, uint64_t key_len, const void* custom, uint64_t custom_len);
void kmac_update(kmac_ctx_t* ctx, const void* data, uint64_t len);
void kmac_final(kmac_ctx_t* ctx, void* out, uint64_t out_len);

#endif
