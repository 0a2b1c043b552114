// Comparing two machine ID lines as one does who stored the first and now
// sees the second: group 0 equal or changed, each adapter group of the first
// line kept, moved, removed or pushed past the eighth slot, each of the
// second kept, moved or added, and a verdict. It needs the two lines alone:
// an adapter group's text depends on its record's address and never on its
// slot, and the texts of empty slots are known.
#ifndef PUB_LINE_COMPARE_H
#define PUB_LINE_COMPARE_H

#include <string>

#include "line_shape.h"

namespace machineid {

// What the lines are, told by their volume group.
enum class LineKind {
    Plain,        // the plain line of this tool
    AppSpecific,  // the app-specific line of the app ID given
    Other,        // another app ID's line, or not from this tool on Linux
};

// What became of one group, seen from its own line.
enum class GroupClass {
    Equal,       // groups 0 and 1, and every group of lines compared by position: the same text
    Changed,     // groups 0 and 1, and every group of lines compared by position: another text
    Empty,       // an adapter slot that no record fills
    Kept,        // the adapter stands in the same slot of the other line
    Moved,       // the adapter stands in another slot of the other line
    Added,       // of the second line: an adapter the first line lacks
    Removed,     // of the first line: an adapter the second line lacks
    RemovedOrPushedOut,  // of the first line: missing at the end of a second line whose eight slots are full
};

enum class Verdict { SameHost, DifferentHost, Uncertain };

enum class VerdictCase {
    None,
    IdentityChangedAdaptersKept,   // a reinstalled or re-provisioned system, or a restored image
    IdentityKeptAdaptersChanged,   // a cloned image on new hardware, or adapters replaced
    NotComparable,                 // lines of different kinds share no group
};

struct GroupFinding {
    GroupClass cls = GroupClass::Equal;
    int place = -1;  // the group's index in the other line, or -1
};

struct LineComparison {
    bool ok = false;
    std::string error;  // a malformed line: which one and what is wrong
    ParsedLine lines[2];
    LineKind kinds[2] = {LineKind::Plain, LineKind::Plain};
    bool byPosition = false;  // lines of an app ID not given: by position only
    std::string kindNote;     // what the volume groups say, when they differ or are not plain
    GroupFinding groups[2][kSlotCount];
    bool identityEqual = false;
    int adaptersInFirst = 0;  // distinct adapter texts of the first line
    int adaptersPresent = 0;  // of those, how many stand anywhere in the second
    Verdict verdict = Verdict::Uncertain;
    VerdictCase verdictCase = VerdictCase::None;
    bool equal = false;  // every group the same
};

// Compares first with second; appId, when not empty, tells the empty-slot
// texts of that application's lines. A line of another kind than the first
// is never aligned with it.
LineComparison compareLines(const std::string& first, const std::string& second, const std::string& appId = std::string());

// An acceptance rule as scripts give it: "identity" (group 0 equal),
// "identity+N" (group 0 equal and at least N of the first line's adapters
// present anywhere in the second, all of them when it has fewer), or "N"
// (at least N of the first line's sources present, the identity counting as
// one; all of them when it has fewer).
struct AcceptRule {
    enum Kind { Identity, IdentityPlus, Sources } kind = Identity;
    int n = 0;
    std::string text;
};
// False, with why in *error, for a text that is no rule.
bool parseAcceptRule(const std::string& text, AcceptRule* rule, std::string* error);
bool ruleHolds(const LineComparison& c, const AcceptRule& rule);

// Stable names, for JSON and scripts: "kept", "moved", ...; "same-host", ...
const char* className(GroupClass c);
const char* verdictName(Verdict v);
const char* caseName(VerdictCase c);
// In words: "the same host", "a reinstalled or re-provisioned system, or a
// restored image", ...
const char* verdictWords(Verdict v);
const char* caseWords(VerdictCase c);

}  // namespace machineid

#endif
