// Small pieces of wording shared by the inspector's reports.
#ifndef MACHINEID_WORDS_H
#define MACHINEID_WORDS_H

#include <string>
#include <vector>

#include "machineid/line_evidence.h"

namespace machineid {

// Text for a terminal: printable ASCII and printable characters of valid
// UTF-8 stay, "\" becomes "\\" and every other byte "\xNN", so that
// distinct names always print distinctly.
std::string printable(const std::string& s);
// The same, appended to out.
void appendPrintable(std::string& out, const std::string& s);
// What is wrong with a presented line, after what the line is: "this
// host's line: WHY", or "the line: WHY", said once where WHY begins "the
// line " itself.
std::string presentedLineProblem(const std::string& why, bool presentedIsHost);
// "0000" to "ffff".
std::string hex16(unsigned v);
// "00:1a:2b:3c:4d:5e".
std::string hardwareText(const unsigned char* address);
// strerror of an errno value, or "" for 0.
std::string errorText(int error);
// "1 byte", "2 bytes".
std::string countOf(unsigned long long n, const char* singular, const char* plural);
// "group 3", "groups 3 and 4", "groups 3, 4 and 5".
std::string groupList(const std::vector<int>& groups);
// Pieces of a line by their slots, in words: "6eWH (identity), W2iu"; ""
// for none.
std::string piecesWords(const ParsedLine& line, const std::vector<int>& slots);
// The same of n slots of a line by its groups' values, appended to out.
void appendPiecesWords(std::string& out, const uint32_t values[kSlotCount], const uint8_t* slots, size_t n);
// The same as the JSON views give them: their names, "identity:6eWH",
// "adapter:W2iu".
class Json;
Json piecesJson(const ParsedLine& line, const std::vector<int>& slots);
Json piecesJson(const uint32_t values[kSlotCount], const uint8_t* slots, size_t n);
// A line's evidence in words: "6eWH (identity), W2iu (2 pieces)", or
// "none: the line identifies nothing".
std::string evidenceWords(const LineEvidence& evidence);

}  // namespace machineid

#endif
