// Comparing two machine ID lines as one does who stored the first and now
// sees the second: group 0 equal or changed, each adapter group of the first
// line kept, moved, removed or pushed past the eighth slot, each of the
// second kept, moved or added, and a verdict. It needs the two lines alone:
// an adapter group's text depends on its record's address and never on its
// slot, and the texts of empty slots are known.
//
// The verdict and the acceptance rules count evidence only
// (line_evidence.h): groups that carry no source are the same on every
// host like it and never make two hosts the same.
#ifndef MACHINEID_LINE_COMPARE_H
#define MACHINEID_LINE_COMPARE_H

#include <string>
#include <vector>

#include "line_evidence.h"
#include "line_shape.h"

namespace machineid {

// What became of one group, seen from its own line.
enum class GroupClass {
    Equal,       // groups 0 and 1, and every group of lines compared by position: the same text
    Changed,     // groups 0 and 1, and every group of lines compared by position: another text
    Empty,       // an adapter group that stands for no source: a slot no record fills, or an all-zero address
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
    IdentifiesNothing,             // the first line has no evidence: it is the line of every host like it
    AppIdNeeded,                   // app lines of an app ID not given: no group can be told to be evidence
    NoIdentityAdaptersKept,        // adapters kept, but neither line has an identity to compare
};

// What the pieces one line shares with another support: the one rule that
// the comparison, the match and the reconcile decide by. The same host
// when the identity is shared and an adapter too, or the first line has no
// adapter to share; a clone when the identity alone; a re-image when
// adapters without the identity; nothing when nothing is shared.
enum class Supported { SameHost, Clone, Reimage, Nothing };
Supported supportedBy(bool identityShared, int adaptersShared, int firstAdapters);

struct GroupFinding {
    GroupClass cls = GroupClass::Equal;
    int place = -1;  // the group's index in the other line, or -1
};

struct LineComparison {
    bool ok = false;
    std::string error;  // a malformed line or app ID: which one and what is wrong
    ParsedLine lines[2];
    LineEvidence evidence[2];
    LineKind kinds[2] = {LineKind::Plain, LineKind::Plain};
    bool byPosition = false;  // lines of an app ID not given: by position only
    std::string kindNote;     // what the volume groups say, when they differ or are not plain
    GroupFinding groups[2][kSlotCount];
    bool identityEqual = false;   // group 0 has the same text on both lines
    bool evidenceKnown = false;   // the lines are of one kind whose empty texts are known
    bool identityShared = false;  // group 0 is evidence on both lines and equal
    int adaptersInFirst = 0;  // adapter pieces of evidence of the first line
    int adaptersPresent = 0;  // of those, how many are evidence anywhere in the second
    bool shared[2][kSlotCount] = {};  // the group is a piece of evidence the other line has too
    Verdict verdict = Verdict::Uncertain;
    VerdictCase verdictCase = VerdictCase::None;
    bool equal = false;  // every group the same

    // The first line's pieces of evidence, and how many of them the second
    // has.
    int piecesInFirst() const { return (evidence[0].identity ? 1 : 0) + adaptersInFirst; }
    int piecesShared() const { return (identityShared ? 1 : 0) + adaptersPresent; }
    // Those pieces, by their slots in the first line, group 0 first.
    std::vector<int> sharedSlots() const;
};

// Compares first with second; appId, when not empty, tells the empty-slot
// texts of that application's lines. A line of another kind than the first
// is never aligned with it. Throws std::bad_alloc when memory ran out.
LineComparison compareLines(const std::string& first, const std::string& second, const std::string& appId = std::string());
// The same for lines whose evidence was had already, for the app ID given
// to lineEvidence(): each line is parsed once where many are compared.
LineComparison compareEvidence(LineEvidence first, LineEvidence second, const std::string& appId = std::string());

// An acceptance rule as scripts give it, counting evidence only:
// "identity" (group 0 is evidence on both lines and equal), "identity+N"
// (that, and at least N of the first line's adapter pieces present in the
// second, all of them when it has fewer), or "N" (at least N of the first
// line's pieces present, group 0 counting as one; all of them when it has
// fewer, and never none). No rule holds when the first line identifies
// nothing, on app lines whose app ID is not given, or on lines of
// different kinds.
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
