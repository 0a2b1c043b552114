// The priors the match weighs pieces by: the sum of a random machine
// identity file, and the table of the 65,536 values' plain groups. Expected
// values come from the independent model (tests/model/reference.py:
// hexadecimal_sum_chances(), plain_priors() over its own digest of every
// value's text).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>

#include "machineid/line_shape.h"
#include "machineid/machineid.h"
#include "piece_priors.h"

using namespace machineid;

namespace {

Piece piece(const std::string& group, bool identity) { return (identity ? kIdentityBit : 0) | groupValue(group); }

TEST(PiecePriors, TheSumOfARandomMachineIdentityFile) {
    const struct {
        uint16_t value;
        double chance;
    } cases[] = {
        {0x6E5A, 3.6073289331215485e-05},  // the worked example's
        {0x0000, 2.3104127951823447e-05},
        {0x0001, 2.332049039585293e-05},
        {0x8000, 6.129597478694154e-06},
        {0x6662, 6.469013624850057e-05},   // the commonest: 4.2 uniform values
        {0x7E7A, 1.3534315059510993e-06},  // the rarest: 0.09 of one
    };
    for (const auto& c : cases) EXPECT_NEAR(hexadecimalSumChance(c.value), c.chance, c.chance * 1e-12) << c.value;
    double sum = 0, squares = 0;
    for (uint32_t v = 0; v < 65536; ++v) {
        sum += hexadecimalSumChance(static_cast<uint16_t>(v));
        squares += hexadecimalSumChance(static_cast<uint16_t>(v)) * hexadecimalSumChance(static_cast<uint16_t>(v));
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(squares * 65536, 1.4793935902014899, 1e-9);
}

// 65,536 values give 65,417 texts: 119 are each given by two values, none
// by three.
TEST(PiecePriors, TheTableOfTextsHeldToTheDigest) {
    size_t texts = 0, doubled = 0, values = 0;
    for (uint32_t v = 0; v < 65536; ++v) {
        char hex[8];
        snprintf(hex, sizeof hex, "%x", v);
        const std::string text = Sha3Encrypt(hex, 3);
        uint16_t first = 0;
        const int n = valuesOfText(groupValue(text), &first);
        ASSERT_GE(n, 1) << v;
        values += 1;
        if (first == v) {
            ++texts;
            doubled += n == 2;
            EXPECT_LE(n, 2) << text;
        }
    }
    EXPECT_EQ(values, 65536u);
    EXPECT_EQ(texts, 65417u);
    EXPECT_EQ(doubled, 119u);
    // The first of the model's doubled texts, and a text no value gives.
    uint16_t first = 0;
    EXPECT_EQ(valuesOfText(groupValue("ZKax"), &first), 2);
    EXPECT_EQ(first, 343u);  // and 42806
    EXPECT_EQ(valuesOfText(groupValue("AAAA")), 0);
}

TEST(PiecePriors, APiecesPriorIsTheSumOverTheValuesOfItsText) {
    const double u = ldexp(1.0, -16);
    // An identity as a machine identity file gives it, never below a
    // uniform value; an adapter uniform; a text of two values twice as
    // often; a text no value gives as one; an app line's 2^-24.
    EXPECT_NEAR(piecePrior(piece("6eWH", true)), 3.6073289331215485e-05, 1e-17);
    EXPECT_NEAR(piecePrior(piece("ZKax", true)), 3.748479501014605e-05, 1e-17);
    EXPECT_EQ(piecePrior(piece("6eWH", false)), u);
    EXPECT_EQ(piecePrior(piece("ZKax", false)), 2 * u);
    EXPECT_EQ(piecePrior(piece("AAAA", true)), u);
    EXPECT_EQ(piecePrior(kAppBit | piece("6eWH", true)), ldexp(1.0, -24));
    const std::string rarest = Sha3Encrypt("7e7a", 3);
    EXPECT_EQ(piecePrior(piece(rarest, true)), u);
}

}  // namespace
