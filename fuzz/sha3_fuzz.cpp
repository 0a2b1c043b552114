// The sponge: input absorbed in arbitrary pieces gives the one-shot digest,
// a SHAKE stream squeezed in arbitrary pieces equals one squeeze, and every
// permutation path gives the portable one's state, one permutation or whole
// blocks absorbed.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "machineid/sha3.h"
#include "sha3_paths.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // First byte: the digest length (out-of-range values too); second: the
    // SHAKE setting; third: how many cut points follow.
    const int digestLen = static_cast<int>(data[0]) - 20;
    const int xofLen = data[1] & 1 ? 32 : 16;
    const size_t cuts = data[2] % 8;
    size_t at = 3;
    std::vector<size_t> pieces;
    for (size_t k = 0; k < cuts && at + 2 <= size; ++k, at += 2) pieces.push_back(static_cast<size_t>(data[at] << 8 | data[at + 1]));
    const uint8_t* msg = data + at;
    const size_t len = size - at;

    uint8_t oneShot[200], split[200];
    memset(oneShot, 0xA5, sizeof oneShot);
    memset(split, 0xA5, sizeof split);
    sha3(msg, len, oneShot, digestLen);
    sha3_ctx_t ctx;
    sha3_init(&ctx, digestLen);
    size_t from = 0;
    for (size_t piece : pieces) {
        const size_t n = piece % (len - from + 1);
        sha3_update(&ctx, msg + from, n);
        from += n;
    }
    sha3_update(&ctx, msg + from, len - from);
    sha3_final(split, &ctx);
    if (memcmp(oneShot, split, sizeof oneShot) != 0) abort();

    // SHAKE: one squeeze of 600 bytes against squeezes of the piece sizes.
    uint8_t whole[600], parts[600];
    sha3_init(&ctx, xofLen);
    sha3_update(&ctx, msg, len);
    shake_xof(&ctx);
    shake_out(&ctx, whole, sizeof whole);
    sha3_init(&ctx, xofLen);
    sha3_update(&ctx, msg, len);
    shake_xof(&ctx);
    size_t got = 0;
    for (size_t piece : pieces) {
        const size_t n = piece % (sizeof parts - got + 1);
        shake_out(&ctx, parts + got, n);
        got += n;
    }
    shake_out(&ctx, parts + got, sizeof parts - got);
    if (memcmp(whole, parts, sizeof whole) != 0) abort();

    // Every permutation path this CPU runs gives the portable state, and
    // absorbs the message's whole blocks at a rate of the first byte's
    // choosing as the portable permutation does after each block's XOR.
    uint64_t state[25] = {}, reference[25];
    memcpy(state, msg, len < sizeof state ? len : sizeof state);
    memcpy(reference, state, sizeof state);
    keccakf_portable(reference);
    const unsigned rateLanes = 1 + data[0] % 25;
    const size_t blocks = len / (8 * rateLanes);
    uint8_t absorbed[200];
    memcpy(absorbed, state, sizeof absorbed);
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < 8 * rateLanes; ++i) absorbed[i] ^= msg[8 * rateLanes * b + i];
        uint64_t lanes[25];
        memcpy(lanes, absorbed, sizeof lanes);
        keccakf_portable(lanes);
        memcpy(absorbed, lanes, sizeof absorbed);
    }
    size_t count = 0;
    const KeccakPathChoice* paths = keccakPaths(&count);
    for (size_t k = 0; k < count; ++k) {
        if (!paths[k].supported) continue;
        uint64_t s[25];
        memcpy(s, state, sizeof s);
        paths[k].path->permute(s);
        if (memcmp(s, reference, sizeof s) != 0) abort();
        memcpy(s, state, sizeof s);
        paths[k].path->absorbBlocks(s, msg, blocks, rateLanes);
        if (memcmp(s, absorbed, sizeof s) != 0) abort();
    }
    return 0;
}
