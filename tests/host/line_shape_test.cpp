// The shape of a line: parsing it back into its groups, with what is wrong
// and where, and what each group stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machineid/line_shape.h"
#include "support/oracles.h"

using namespace machineid;

namespace {

TEST(LineShape, ParsingNamesWhatIsWrong) {
    const std::string good = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";  // the worked example
    struct Case {
        std::string line;
        const char* error;  // empty when the line is good
    };
    const Case cases[] = {
        {good, ""},
        {"L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", ""},
        // The whole alphabet, "+" and "/" included.
        {"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZab-cdef-ghij-klmn", ""},
        {"opqr-stuv-wxyz-0123-4567-89+/-+/+/-////-++++-AAAA", ""},
        {"", "the line has 0 characters; a machine ID has 49"},
        {good + "\n", "the line has 50 characters: it ends with a line feed; a machine ID has 49"},
        {good + "\r", "the line has 50 characters: it ends with a carriage return; a machine ID has 49"},
        {good + " ", "the line has 50 characters: it ends with white space; a machine ID has 49"},
        // A line saved with a byte-order mark, and characters that are not
        // ASCII, counted as the bytes they are.
        {"\xef\xbb\xbf" + good, "the line has 52 bytes, 3 of them not ASCII: it starts with a byte-order mark; a machine ID has 49"},
        {"\xef\xbb\xbf" + good + "\r", "the line has 53 bytes, 3 of them not ASCII: it starts with a byte-order mark; a machine ID"},
        {good.substr(0, 48) + "\xc3\xa9", "the line has 50 bytes, 2 of them not ASCII; a machine ID has 49"},
        {"x", "the line has 1 character; a machine ID has 49"},
        {good.substr(0, 48), "the line has 48 characters"},
        {"6eWH_Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "character 5: '_' stands where a \"-\" must join group 0 and group 1"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86fxol3x", "character 45: 'x' stands where a \"-\" must join group 8 and group 9"},
        {"6eWH-Cajc-qQip-W2iu-NEX=-z1dJ-XmmV-lS9O-G86f-ol3x", "group 4, character 4: '=' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3\xff", "group 9, character 4: 0xff is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f--l3x", "group 9, character 1: '-' is not a Base64 character"},
        {"@eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "group 0, character 1: '@' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3[", "group 9, character 4: '[' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-o{3x", "group 9, character 2: '{' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-o:3x", "group 9, character 2: ':' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-o.3x", "group 9, character 2: '.' is not a Base64 character"},
        {"6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-o,3x", "group 9, character 2: ',' is not a Base64 character"},
    };
    for (const Case& c : cases) {
        const ParsedLine p = parseLine(c.line);
        EXPECT_EQ(p.ok, *c.error == 0) << c.line;
        EXPECT_EQ(p.error.find(c.error), 0u) << p.error;
    }
    const ParsedLine p = parseLine(good);
    const std::vector<std::string> groups(p.groups, p.groups + 10);
    EXPECT_EQ(groups, (std::vector<std::string>{"6eWH", "Cajc", "qQip", "W2iu", "NEX+", "z1dJ", "XmmV", "lS9O", "G86f", "ol3x"}));
}

TEST(LineShape, GroupMeanings) {
    EXPECT_EQ(groupMeaning(0), "the machine identity file");
    EXPECT_EQ(groupMeaning(1), "the volume value");
    EXPECT_EQ(groupMeaning(2), "the first adapter record");
    EXPECT_EQ(groupMeaning(4), "the third adapter record");
    EXPECT_EQ(groupMeaning(9), "the eighth adapter record");
    EXPECT_EQ(groupMeaning(10), "no group");
}

}  // namespace

// A group's value written back is the Base64 of its three bytes, as
// OpenSSL writes them: every character at every place, and edges.
TEST(LineShape, GroupOfValueIsTheBase64OfItsBytes) {
    std::vector<uint32_t> values = {0, 1, 0xFFFFFF, 0x800000, 0x00FFFF, 0xFF0000};
    for (uint32_t k = 0; k < 64; ++k) values.push_back(k << 18 | k << 12 | k << 6 | k);
    for (uint32_t v = 1; values.size() < 70000; v = v * 1103515245u + 12345u) values.push_back(v & 0xFFFFFF);
    for (uint32_t v : values) {
        const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        ASSERT_EQ(machineid::groupOfValue(v), oracle::base64(bytes, 3)) << v;
        ASSERT_EQ(machineid::groupValue(machineid::groupOfValue(v)), v);
    }
    // Ten values at a time as a line: their groups joined by "-", appended
    // after what the text held.
    for (size_t at = 0; at + machineid::kSlotCount <= 400; at += machineid::kSlotCount) {
        std::string line = "row: ", expected = "row: ";
        for (int k = 0; k < machineid::kSlotCount; ++k) {
            const uint32_t v = values[at + k];
            const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
            expected += (k > 0 ? "-" : "") + oracle::base64(bytes, 3);
        }
        machineid::appendLineOfValues(&values[at], &line);
        ASSERT_EQ(line, expected) << at;
    }
}
