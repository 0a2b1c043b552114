// The priors of pieces: the sum of random hexadecimal digits, and the
// table of the plain groups of every 16-bit value (plain_texts.inc, made
// once from the digest by scripts/plain_texts.py).
#include "piece_priors.h"

#include <math.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace machineid {

namespace {

constexpr double kUniform = 1.0 / 65536.0;

// The chance of each 16-bit sum of a random identity file: the 16 digits
// at even places and the 16 at odd places each sum to s with the chance of
// sixteen draws from "0123456789abcdef", and the file gives
// (even + 256 odd) mod 65536 (its line feed adds nothing), where only odd
// mod 256 counts.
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
    double odd[256] = {};
    for (size_t s = 0; s < sums.size(); ++s) odd[s & 0xFFu] += sums[s];
    std::vector<double> chance(65536, 0.0);
    for (size_t even = 0; even < sums.size(); ++even) {
        if (sums[even] == 0) continue;
        for (size_t r = 0; r < 256; ++r) chance[(even + 256 * r) & 0xFFFFu] += sums[even] * odd[r];
    }
    return chance;
}

// Each value's plain group as a 24-bit text << 16 | the value, sorted.
constexpr uint64_t kPlainTexts[65536] = {
#include "plain_texts.inc"
};

const std::vector<double>& hexadecimalSums() {
    static const std::vector<double> sums = makeHexadecimalSums();
    return sums;
}

// The table's rows of a text.
std::pair<const uint64_t*, const uint64_t*> rowsOf(uint32_t text) {
    return std::equal_range(std::begin(kPlainTexts), std::end(kPlainTexts), uint64_t{text} << 16,
                            [](uint64_t a, uint64_t b) { return (a >> 16) < (b >> 16); });
}

}  // namespace

double hexadecimalSumChance(uint16_t v) { return hexadecimalSums()[v]; }

int valuesOfText(uint32_t text, uint16_t* first) {
    const auto [from, to] = rowsOf(text);
    if (from != to && first) *first = static_cast<uint16_t>(*from & 0xFFFFu);
    return static_cast<int>(to - from);
}

double piecePrior(Piece p) {
    if (isAppPiece(p)) return ldexp(1.0, -24);
    const auto [from, to] = rowsOf(textOfPiece(p));
    double prior = 0;
    for (const uint64_t* at = from; at != to; ++at)
        prior += isIdentityPiece(p) ? std::max(hexadecimalSumChance(static_cast<uint16_t>(*at & 0xFFFFu)), kUniform) : kUniform;
    return from != to ? prior : kUniform;
}

}  // namespace machineid
