#include <stdio.h>

#include "inspect.h"

namespace {

const char* const kOrdinals[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth"};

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

std::string groupMeaning(int k) {
    if (k == 0) return "the machine identity file";
    if (k == 1) return "the volume value";
    if (k >= 2 && k < 10) return std::string("the ") + kOrdinals[k - 2] + " adapter record";
    return "no group";
}

ParsedLine parseMachineIdLine(const std::string& text) {
    ParsedLine p;
    auto fail = [&p](std::string why) {
        p.error = std::move(why);
        return p;
    };
    if (text.size() != 49)
        return fail("the line has " + std::to_string(text.size()) + " characters; a machine ID has 49 (ten groups of four, joined by \"-\")");
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 4; ++j) {
            const unsigned char c = static_cast<unsigned char>(text[static_cast<size_t>(5 * k + j)]);
            if (!isBase64(c))
                return fail("group " + std::to_string(k) + ", character " + std::to_string(j + 1) + ": " + shown(c) +
                            " is not a Base64 character");
        }
        const unsigned char joint = static_cast<unsigned char>(text[static_cast<size_t>(5 * k + 4)]);
        if (k < 9 && joint != '-')
            return fail("character " + std::to_string(5 * k + 5) + ": " + shown(joint) + " stands where a \"-\" must join group " +
                        std::to_string(k) + " and group " + std::to_string(k + 1));
        p.groups[k] = text.substr(static_cast<size_t>(5 * k), 4);
    }
    p.ok = true;
    return p;
}

int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err) {
    const ParsedLine a = parseMachineIdLine(first);
    const ParsedLine b = parseMachineIdLine(second);
    if (!a.ok || !b.ok) {
        if (!a.ok) fprintf(err, "getmachineid-inspect: the first line: %s\n", a.error.c_str());
        if (!b.ok) fprintf(err, "getmachineid-inspect: %s: %s\n", secondIsHost ? "this host's line" : "the second line", b.error.c_str());
        return 2;
    }
    std::vector<int> differ;
    for (int k = 0; k < 10; ++k)
        if (a.groups[k] != b.groups[k]) differ.push_back(k);
    if (differ.empty()) {
        fprintf(out, "the lines are equal\n");
        return 0;
    }
    fprintf(out, "%zu of 10 groups differ:\n", differ.size());
    for (int k : differ)
        fprintf(out, "  group %d: %s: %s in the first line, %s %s\n", k, groupMeaning(k).c_str(), a.groups[k].c_str(),
                b.groups[k].c_str(), secondIsHost ? "on this host" : "in the second line");
    return 1;
}
