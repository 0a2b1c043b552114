// The --compare parsing on arbitrary bytes: two lines split at the first
// newline. Well-formed lines compare equal exactly when they are the same
// text; anything else is reported as malformed with status 2.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "inspect_cli.h"
#include "inspect_compare.h"
#include "inspect_report.h"
#include "inspect_views.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string first = input.substr(0, cut);
    const std::string second = cut == std::string::npos ? first : input.substr(cut + 1);

    const ParsedLine a = parseLine(first);
    const ParsedLine b = parseLine(second);
    if (a.ok != a.error.empty() || b.ok != b.error.empty()) abort();
    FILE* sink = fopen("/dev/null", "w");
    if (!sink) return 0;
    const int status = compareMachineIdLines(first, second, false, sink, sink);
    fclose(sink);
    if (!a.ok || !b.ok) {
        if (status != 2) abort();
    } else if (status != (first == second ? 0 : 1)) {
        abort();
    }
    return 0;
}
