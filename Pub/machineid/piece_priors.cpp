// The priors of pieces: the sum of random hexadecimal digits, and the
// table of the plain groups of every 16-bit value.
#include "piece_priors.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "machineid/sha3.h"

namespace machineid {

namespace {

constexpr double kUniform = 1.0 / 65536.0;

// The chance of each 16-bit sum of a random identity file: the 16 digits
// at even places and the 16 at odd places each sum to s with the chance of
// sixteen draws from "0123456789abcdef", and the file gives
// (even + 256 odd) mod 65536 (its line feed adds nothing).
std::vector<double> makeHexadecimalSums() {
    static const char digits[] = "0123456789abcdef";
    std::vector<double> sums(1, 1.0);
    for (int draw = 0; draw < 16; ++draw) {
        std::vector<double> next(sums.size() + 'f', 0.0);
        for (size_t s = 0; s < sums.size(); ++s)
            if (sums[s] > 0)
                for (int d = 0; d < 16; ++d) next[s + static_cast<unsigned char>(digits[d])] += sums[s] / 16;
        sums.swap(next);
    }
    std::vector<double> chance(65536, 0.0);
    for (size_t even = 0; even < sums.size(); ++even) {
        if (sums[even] == 0) continue;
        for (size_t odd = 0; odd < sums.size(); ++odd)
            if (sums[odd] > 0) chance[(even + 256 * odd) & 0xFFFFu] += sums[even] * sums[odd];
    }
    return chance;
}

// Each value's plain group as a 24-bit text, sorted by text.
struct TextTable {
    std::vector<uint64_t> byText;  // text << 16 | value
};

TextTable makeTextTable() {
    TextTable t;
    t.byText.reserve(65536);
    char hex[8];
    for (uint32_t v = 0; v < 65536; ++v) {
        const int n = snprintf(hex, sizeof hex, "%x", v);
        unsigned char digest[3];
        sha3(hex, static_cast<uint64_t>(n), digest, 3);
        const uint64_t text = uint64_t{digest[0]} << 16 | uint64_t{digest[1]} << 8 | digest[2];
        t.byText.push_back(text << 16 | v);
    }
    std::sort(t.byText.begin(), t.byText.end());
    return t;
}

const std::vector<double>& hexadecimalSums() {
    static const std::vector<double> sums = makeHexadecimalSums();
    return sums;
}

const TextTable& textTable() {
    static const TextTable table = makeTextTable();
    return table;
}

}  // namespace

double hexadecimalSumChance(uint16_t v) { return hexadecimalSums()[v]; }

int valuesOfText(uint32_t text, uint16_t* first) {
    const std::vector<uint64_t>& t = textTable().byText;
    auto at = std::lower_bound(t.begin(), t.end(), uint64_t{text} << 16);
    int n = 0;
    for (; at != t.end() && (*at >> 16) == text; ++at)
        if (n++ == 0 && first) *first = static_cast<uint16_t>(*at & 0xFFFFu);
    return n;
}

double piecePrior(Piece p) {
    if (isAppPiece(p)) return ldexp(1.0, -24);
    const uint32_t text = textOfPiece(p);
    const std::vector<uint64_t>& t = textTable().byText;
    double prior = 0;
    int values = 0;
    for (auto at = std::lower_bound(t.begin(), t.end(), uint64_t{text} << 16); at != t.end() && (*at >> 16) == text; ++at) {
        ++values;
        prior += isIdentityPiece(p) ? std::max(hexadecimalSumChance(static_cast<uint16_t>(*at & 0xFFFFu)), kUniform) : kUniform;
    }
    return values > 0 ? prior : kUniform;
}

}  // namespace machineid
