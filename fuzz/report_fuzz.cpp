// The inspector's report of a hostile host: identity files and interface
// records of arbitrary bytes. The text report holds printable ASCII and line
// feeds only; every JSON string is valid UTF-8 and decodes back to the
// bytes it was made from, so that distinct names stay distinct.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "fuzz_common.h"
#include "inspector.h"
#include "compare_mode.h"
#include "report_build.h"
#include "report_views.h"
#include "json_writer.h"
#include "support/synthetic_host.h"

using namespace machineid;

namespace {

// Decodes a string literal as jsonString writes it: \" \\ \uXXXX (U+DC80 to
// U+DCFF stand for one byte each, lower code points for themselves) and raw
// bytes of valid UTF-8.
bool decodeJsonString(const std::string& lit, std::string& out) {
    if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return false;
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lit[i]);
        if (c < 0x20 || c == '"') return false;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i + 1 >= lit.size() + 1) return false;
        const char e = lit[i];
        if (e == '"' || e == '\\') {
            out += e;
        } else if (e == 'u' && i + 4 < lit.size()) {
            const unsigned v = static_cast<unsigned>(strtoul(lit.substr(i + 1, 4).c_str(), nullptr, 16));
            i += 4;
            if (v >= 0xDC80 && v <= 0xDCFF) {
                out += static_cast<char>(v - 0xDC00);
            } else if (v < 0x80) {
                out += static_cast<char>(v);
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// The written string's raw bytes are valid UTF-8 (decoding checks escapes).
bool validUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b & 0x3F);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Pieces split at 0xFE: the two identity texts, then records of a name
    // and six address bytes.
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t cut; (cut = input.find('\xfe', from)) != std::string::npos; from = cut + 1) parts.push_back(input.substr(from, cut - from));
    parts.push_back(input.substr(from));

    const std::string literal = jsonString(input);
    std::string decoded;
    FUZZ_CHECK(validUtf8(literal) && decodeJsonString(literal, decoded) && decoded == input);

    const IdentityReport id = synthetic::identity(parts[0], parts.size() > 1 ? parts[1] : std::string());
    InterfaceWalk walk;
    for (size_t p = 2; p < parts.size(); ++p) {
        InterfaceRecord r;
        r.name = parts[p].substr(0, 16);
        for (size_t k = 0; k < 6 && 16 + k < parts[p].size(); ++k) r.hardware[k] = static_cast<unsigned char>(parts[p][16 + k]);
        if (!parts[p].empty() && parts[p][0] == 'F') {
            r.failedRequest = "SIOCGIFHWADDR";
            r.error = 19;
        }
        walk.records.push_back(r);
    }
    walk.listBytes = walk.records.size() * 40;
    const MachineReport report = buildReport(id, walk, static_cast<int>(walk.records.size()));
    // Text for a terminal: valid UTF-8 with no control character but the
    // line feed, C1 controls (U+0080 to U+009F) included.
    const std::string text = formatReportText(report);
    FUZZ_CHECK(validUtf8(text));
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(c == '\n' || (c >= 0x20 && c != 0x7F));
        FUZZ_CHECK(!(c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0));
    }
    for (bool pretty : {true, false}) FUZZ_CHECK(validUtf8(formatReportJson(report, pretty)));
    return 0;
}
