// The inspector's whole command line on arbitrary argument vectors: the
// input split at bytes of 0 into up to eight arguments. Every run ends with
// a status of 0 to 3, whatever the options, their clusters and their
// values. Vectors that could enrol (an argument starting "--e", as every
// abbreviation of --enroll does) are left out: the target reads files, and
// never writes one where it runs.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args{"getmachineid-inspect"};
    size_t from = 0;
    for (size_t cut; args.size() < 9 && (cut = input.find('\0', from)) != std::string::npos; from = cut + 1)
        args.push_back(input.substr(from, cut - from));
    if (args.size() < 9) args.push_back(input.substr(from));
    for (size_t k = 1; k < args.size(); ++k)
        if (args[k].compare(0, 3, "--e") == 0) return 0;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE* sink = fopen("/dev/null", "w");
    if (!sink) return 0;
    const int status = machineid::runInspector(static_cast<int>(args.size()), argv.data(), sink, sink);
    fclose(sink);
    if (status < 0 || status > 3) abort();
    return 0;
}
