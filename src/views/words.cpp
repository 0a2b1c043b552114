// Wording shared by the inspector's views and warnings.
#include "words.h"

#include "json_writer.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace machineid {

std::string hex16(unsigned v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
    return buf;
}

std::string hardwareText(const unsigned char* a) {
    char buf[18];
    snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buf;
}

std::string errorText(int error) { return error ? strerror(error) : ""; }

std::string countOf(unsigned long long n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string groupList(const std::vector<int>& groups) {
    std::string out = groups.size() == 1 ? "group " : "groups ";
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += i + 1 == groups.size() ? " and " : ", ";
        out += std::to_string(groups[i]);
    }
    return out;
}

namespace {

// Pieces in words, each group's text appended by group(out, slot).
template <class Slot, class Group>
void appendPiecesWordsWith(std::string& out, const Slot* slots, size_t n, Group group) {
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        group(out, slots[i]);
        if (slots[i] == kIdentitySlot) out += " (identity)";
    }
}

}  // namespace

std::string piecesWords(const ParsedLine& line, const std::vector<int>& slots) {
    std::string out;
    appendPiecesWordsWith(out, slots.data(), slots.size(), [&](std::string& o, int k) { o += line.groups[k]; });
    return out;
}

void appendPiecesWords(std::string& out, const uint32_t values[kSlotCount], const uint8_t* slots, size_t n) {
    appendPiecesWordsWith(out, slots, n, [&](std::string& o, int k) { appendGroupOfValue(values[k], &o); });
}

std::string evidenceWords(const LineEvidence& ev) {
    if (ev.pieces() == 0) return "none: the line identifies nothing";
    return piecesWords(ev.line, ev.pieceSlots()) + " (" + countOf(static_cast<unsigned>(ev.pieces()), "piece", "pieces") + ")";
}

namespace {

// The length of the valid UTF-8 sequence of a printable character that is
// not ASCII at s[at], or 0: no overlong forms, surrogates, C1 controls,
// line or paragraph separators, direction marks or invisible characters.
size_t utf8Printable(const std::string& s, size_t at) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > s.size()) return 0;
    uint32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[at + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp < 0xA0) return 0;
    // Characters that break a line or turn the text's direction, and the
    // invisible ones, are shown by their bytes: a label must not reorder or
    // hide what the view says around it.
    if ((cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0x200B && cp <= 0x200F) || cp == 0x061C ||
        cp == 0xFEFF)
        return 0;
    return n;
}

}  // namespace

std::string presentedLineProblem(const std::string& why, bool presentedIsHost) {
    if (presentedIsHost) return "this host's line: " + why;
    return why.compare(0, 9, "the line ") == 0 ? why : "the line: " + why;
}

std::string printable(const std::string& s) {
    std::string out;
    appendPrintable(out, s);
    return out;
}

void appendPrintable(std::string& out, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (const size_t n = utf8Printable(s, at)) {
            out.append(s, at, n);
            at += n;
            continue;
        } else {
            char buf[5];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
        ++at;
    }
}

Json piecesJson(const ParsedLine& line, const std::vector<int>& slots) {
    Json pieces = Json::array();
    for (int k : slots) pieces.push(Json::string(pieceName(line, k)));
    return pieces;
}

Json piecesJson(const uint32_t values[kSlotCount], const uint8_t* slots, size_t n) {
    Json pieces = Json::array();
    for (size_t i = 0; i < n; ++i) pieces.push(Json::string(pieceName(values[slots[i]], slots[i])));
    return pieces;
}

}  // namespace machineid
