// Wording shared by the inspector's views and warnings.
#include "inspect_words.h"

#include <stdio.h>
#include <string.h>

namespace machineid {

// Turns numbers, addresses, errno values, groups and evidence into short texts. The functions keep
// no state of their own and return new strings; evidenceWords builds on piecesWords and countOf.
// printable walks a byte string and leaves it to utf8Printable which sequences beyond ASCII may
// stay.
std::string hex16(unsigned v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

std::string hardwareText(const unsigned char* a) {
    // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buf;
}

std::string errorText(int error) { return error ? strerror(error) : ""; }

std::string countOf(unsigned long long n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string groupList(const std::vector<int>& groups) {
    // An empty list would leave the bare word "groups ", so callers pass at least one group.
    std::string out = groups.size() == 1 ? "group " : "groups ";
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += i + 1 == groups.size() ? " and " : ", ";
        out += std::to_string(groups[i]);
    }
    return out;
}

std::string piecesWords(const ParsedLine& line, const std::vector<int>& slots) {
    std::string out;
    for (int k : slots) out += (out.empty() ? "" : ", ") + line.groups[k] + (k == kIdentitySlot ? " (identity)" : "");
    return out;
}

std::string evidenceWords(const LineEvidence& ev) {
    if (ev.pieces() == 0) return "none: the line identifies nothing";
    return piecesWords(ev.line, ev.pieceSlots()) + " (" + countOf(static_cast<unsigned>(ev.pieces()), "piece", "pieces") + ")";
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace machineid
