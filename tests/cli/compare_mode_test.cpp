// The inspector's --compare of two lines, or of a line with this host's:
// its statuses, its text and its messages.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "compare_mode.h"
#include "support/worked_example.h"

using namespace machineid;
using machineid::testing_lines::kWorkedLine;

namespace {

// Runs compareMachineIdLines on equal, differing and malformed machine ID lines and checks its
// statuses, then its whole output. One pair of temporary files takes the output of six calls in a
// row, so the two strings compared at the end follow the order of the calls: the three valid
// comparisons write to out, the three refused ones to err. captured rewinds a stream before
// reading it, since C requires a repositioning between writing and reading, and it is called once
// the writing is done.
std::string captured(FILE* f) {
    std::string s;
    rewind(f);
    // An int holds EOF apart from the byte values; in a char, a byte 0xFF could be taken for the
    // end.
    for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

TEST(CompareLines, StatusAndMessages) {
    const std::string a = kWorkedLine;
    const std::string b = "L1HR-Cajc-qQip-W2iu-hhrm-z1dJ-XmmV-lS9O-G86f-ol3x";
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    EXPECT_EQ(compareMachineIdLines(a, a, false, out, err), 0);
    EXPECT_EQ(compareMachineIdLines(a, b, false, out, err), 1);
    // With true the second line is worded as this host's: group 0 reads "6eWH on this host", not
    // "in the second line". The swap also makes b the first line, which has one piece of evidence,
    // so the count becomes 1 of 1.
    EXPECT_EQ(compareMachineIdLines(b, a, true, out, err), 1);
    // The message must name the faulty side: here the second line, then the first line for "x",
    // and this host's line for "y", which is the second one with true.
    EXPECT_EQ(compareMachineIdLines(a, "nonsense", false, out, err), 2);
    EXPECT_EQ(compareMachineIdLines("x", a, true, out, err), 2);
    EXPECT_EQ(compareMachineIdLines(a, "y", true, out, err), 2);
    // b has no identity, and its group 4 holds the empty text of slot 3:
    // neither stands for a source.
    EXPECT_EQ(captured(out),
              "the lines are equal\n"
              "evidence of the first line: 6eWH (identity), W2iu (2 pieces)\n"
              "evidence of the second line: 6eWH (identity), W2iu (2 pieces)\n"
              "shared: 2 of the first line's 2 pieces: 6eWH (identity), W2iu\n"
              "verdict: the same host: the identity group is equal and 1 of the first line's 1 adapter is still there\n"
              "2 of 10 groups differ:\n"
              "  group 0: the machine identity file: 6eWH in the first line, L1HR in the second line\n"
              "  group 4: the third adapter record: NEX+ in the first line, hhrm in the second line\n"
              "adapters of the first line:\n"
              "  group 3 (W2iu): kept in place\n"
              "evidence of the first line: 6eWH (identity), W2iu (2 pieces)\n"
              "evidence of the second line: W2iu (1 piece)\n"
              "shared: 1 of the first line's 2 pieces: W2iu\n"
              "verdict: uncertain: the identity changed but adapters were kept: a reinstalled or re-provisioned system, or a "
              "restored image\n"
              "2 of 10 groups differ:\n"
              "  group 0: the machine identity file: L1HR in the first line, 6eWH on this host\n"
              "  group 4: the third adapter record: hhrm in the first line, NEX+ on this host\n"
              "adapters of the first line:\n"
              "  group 3 (W2iu): kept in place\n"
              "evidence of the first line: W2iu (1 piece)\n"
              "evidence of this host's line: 6eWH (identity), W2iu (2 pieces)\n"
              "shared: 1 of the first line's 1 piece: W2iu\n"
              "verdict: uncertain: the identity changed but adapters were kept: a reinstalled or re-provisioned system, or a "
              "restored image\n");
    EXPECT_EQ(captured(err),
              "getmachineid-inspect: the second line: the line has 8 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n"
              "getmachineid-inspect: the first line: the line has 1 character; a machine ID has 49 (ten groups of four, joined by \"-\")\n"
              "getmachineid-inspect: this host's line: the line has 1 character; a machine ID has 49 (ten groups of four, joined by \"-\")\n");
    fclose(out);
    fclose(err);
}

}  // namespace
