// decode(encode(x)) == x, for the direct and the stepwise paths, and the text
// is the same on both.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_common.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes in(data, data + size);
    CBase64 direct;
    StepwiseCodec stepwise;
    const Bytes text = encodeWith(direct, in);
    FUZZ_CHECK(text == encodeWith(stepwise, in));
    FUZZ_CHECK(text.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(decodeWith(direct, text) == in);
    FUZZ_CHECK(decodeWith(stepwise, text) == in);
    return 0;
}
