// The line's shape: rendering digests as groups, joining groups into a line
// and taking a line apart again.
#include "machineid/line_shape.h"

#include <stdio.h>

#include <algorithm>
#include <new>

#include "machineid/Base64.h"

namespace machineid {

namespace {

const char* const kOrdinals[kAdapterSlots] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth"};

bool isBase64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string shown(unsigned char c) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F)
        snprintf(buf, sizeof buf, "'%c'", c);
    else
        snprintf(buf, sizeof buf, "0x%02x", c);
    return buf;
}

}  // namespace

std::string base64Text(const unsigned char* bytes, unsigned len) {
    CBase64 encoder;
    encoder.Encode(const_cast<unsigned char*>(bytes), len);
    const char* encoded = encoder.EncodedMessage();
    return encoded ? std::string(encoded) : std::string();
}

std::string groupText(const unsigned char digest[kGroupDigestBytes]) {
    std::string group = base64Text(digest, kGroupDigestBytes);
    return group.size() == kGroupChars ? group : std::string();
}

std::string joinGroups(const std::string groups[kSlotCount]) {
    std::string line;
    line.reserve(kLineChars);
    for (int k = 0; k < kSlotCount; ++k) {
        if (groups[k].size() != kGroupChars) return std::string();
        if (k > 0) line += kGroupJoint;
        line += groups[k];
    }
    return line;
}

ParsedLine parseLine(const std::string& text) {
    ParsedLine p;
    auto fail = [&p](std::string why) {
        p.error = std::move(why);
        return p;
    };
    if (text.size() != kLineChars) {
        // A line read with its line end, or from a file of another system,
        // says so.
        const char last = text.empty() ? 0 : text.back();
        const char* end = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? ": it starts with a byte-order mark"
                          : last == '\r'                         ? ": it ends with a carriage return"
                          : last == '\n'                         ? ": it ends with a line feed"
                          : last == ' ' || last == '\t'          ? ": it ends with white space"
                                                                 : "";
        // A line is ASCII: where it is not, its length is told in bytes.
        const size_t notAscii = static_cast<size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
        const std::string length = notAscii == 0 ? std::to_string(text.size()) + (text.size() == 1 ? " character" : " characters")
                                                 : std::to_string(text.size()) + " bytes, " + std::to_string(notAscii) + " of them not ASCII";
        return fail("the line has " + length + end + "; a machine ID has " + std::to_string(kLineChars) +
                    " (ten groups of four, joined by \"-\")");
    }
    const size_t stride = kGroupChars + 1;
    for (int k = 0; k < kSlotCount; ++k) {
        const size_t at = stride * static_cast<size_t>(k);
        for (size_t j = 0; j < kGroupChars; ++j) {
            const unsigned char c = static_cast<unsigned char>(text[at + j]);
            if (!isBase64(c))
                return fail("group " + std::to_string(k) + ", character " + std::to_string(j + 1) + ": " + shown(c) +
                            " is not a Base64 character");
        }
        const unsigned char joint = static_cast<unsigned char>(text[at + kGroupChars]);
        if (k < kSlotCount - 1 && joint != kGroupJoint)
            return fail("character " + std::to_string(at + stride) + ": " + shown(joint) + " stands where a \"-\" must join group " +
                        std::to_string(k) + " and group " + std::to_string(k + 1));
        p.groups[k] = text.substr(at, kGroupChars);
    }
    p.ok = true;
    return p;
}

namespace {

// Each byte's Base64 digit, 63 for a byte of none.
struct DigitTable {
    uint8_t digit[256];
    constexpr DigitTable() : digit() {
        for (int c = 0; c < 256; ++c)
            digit[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z'   ? c - 'A'
                                            : c >= 'a' && c <= 'z' ? c - 'a' + 26
                                            : c >= '0' && c <= '9' ? c - '0' + 52
                                            : c == '+'             ? 62
                                                                   : 63);
    }
};
constexpr DigitTable kDigits;

}  // namespace

uint32_t groupValue(const std::string& group) {
    uint32_t v = 0;
    for (size_t j = 0; j < kGroupChars && j < group.size(); ++j) v = v << 6 | kDigits.digit[static_cast<unsigned char>(group[j])];
    return v;
}

std::string groupOfValue(uint32_t value) {
    std::string group;
    groupOfValue(value, &group);
    return group;
}

void groupOfValue(uint32_t value, std::string* group) {
    group->clear();
    appendGroupOfValue(value, group);
}

namespace {

// The codec's 64 characters, taken from it once (a match writes its
// candidates' groups back by the thousand); null when the codec ran out of
// memory as they were taken.
const char* groupDigits() {
    static const std::string digits = [] {
        std::string d;
        for (unsigned k = 0; k < 64; ++k) {
            const unsigned char first[kGroupDigestBytes] = {static_cast<unsigned char>(k << 2), 0, 0};
            d += groupText(first).substr(0, 1);
        }
        return d;
    }();
    return digits.size() == 64 ? digits.data() : nullptr;
}

// The four characters groupText() writes for the three bytes of a value,
// six bits each from the highest.
void writeGroup(const char* digits, uint32_t value, char* at) {
    at[0] = digits[(value >> 18) & 63u];
    at[1] = digits[(value >> 12) & 63u];
    at[2] = digits[(value >> 6) & 63u];
    at[3] = digits[value & 63u];
}

}  // namespace

void appendGroupOfValue(uint32_t value, std::string* out) {
    const char* digits = groupDigits();
    if (!digits) {
        const unsigned char bytes[kGroupDigestBytes] = {static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
                                                        static_cast<unsigned char>(value)};
        *out += groupText(bytes);
        return;
    }
    char chars[kGroupChars];
    writeGroup(digits, value, chars);
    out->append(chars, kGroupChars);
}

void appendLineOfValues(const uint32_t values[kSlotCount], std::string* out) {
    const char* digits = groupDigits();
    if (!digits) throw std::bad_alloc();
    char line[kLineChars];
    for (int k = 0; k < kSlotCount; ++k) {
        char* at = line + k * (kGroupChars + 1);
        writeGroup(digits, values[k], at);
        if (k + 1 < kSlotCount) at[kGroupChars] = kGroupJoint;
    }
    out->append(line, kLineChars);
}

std::string groupMeaning(int k) {
    if (k == kIdentitySlot) return "the machine identity file";
    if (k == kVolumeSlot) return "the volume value";
    if (k >= kFirstAdapterSlot && k < kSlotCount) return std::string("the ") + kOrdinals[k - kFirstAdapterSlot] + " adapter record";
    return "no group";
}

}  // namespace machineid
