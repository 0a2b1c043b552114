// The decoder on arbitrary bytes: the direct path and the stepwise path agree,
// and the result is never longer than three quarters of the text.
#include <stddef.h>
#include <stdint.h>

#include "fuzz_common.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes text(data, data + size);
    CBase64 direct;
    StepwiseCodec stepwise;
    const Bytes a = decodeWith(direct, text);
    const Bytes b = decodeWith(stepwise, text);
    FUZZ_CHECK(a == b);
    FUZZ_CHECK(a.size() <= size / 4 * 3 + 2);
    // A second decode on the same objects gives the same again.
    FUZZ_CHECK(decodeWith(direct, text) == a);
    return 0;
}
