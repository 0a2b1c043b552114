// The comparison of two lines: the kinds of the lines, the alignment of
// their adapter groups in list order, the verdict and the acceptance rules.
#include "machineid/line_compare.h"

#include <stdlib.h>

#include <algorithm>
#include <set>
#include <vector>

#include "machineid/app_specific.h"
#include "line_assembly.h"

namespace machineid {

namespace {

// The texts that carry nothing of a host in each slot of one kind of line:
// a slot no record fills, and for app lines a record of an all-zero
// address, which the plain line renders as an empty slot too.
struct EmptyTexts {
    std::string slot[kSlotCount];
    std::string zeroAddress;
    bool known = false;
    bool isEmpty(int k, const std::string& text) const { return text == slot[k] || (!zeroAddress.empty() && text == zeroAddress); }
};

EmptyTexts plainEmpties() {
    EmptyTexts e;
    const unsigned short zeros[kSlotCount] = {};
    e.known = renderGroups(zeros, e.slot);
    return e;
}

EmptyTexts appEmpties(const std::string& appId) {
    EmptyTexts e;
    for (int k = 0; k < kSlotCount; ++k) e.slot[k] = appEmptyGroup(appId, k);
    const unsigned char zeros[kHardwareAddressBytes] = {};
    e.zeroAddress = appAdapterGroup(appId, zeros);
    e.known = true;
    return e;
}

// One adapter group together with the slot it came from: the lists built of these leave out slots
// without a source, so an index in a list is not a slot number.
struct Adapter {
    int slot;
    std::string text;
};

// The adapter groups of a line that some record fills.
std::vector<Adapter> adaptersOf(const ParsedLine& line, const EmptyTexts& empties) {
    std::vector<Adapter> v;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k)
        if (!empties.isEmpty(k, line.groups[k])) v.push_back({k, line.groups[k]});
    return v;
}

// The longest common subsequence of the two lists of texts, as the pairs of
// indices it matches, in order.
std::vector<std::pair<size_t, size_t>> alignInOrder(const std::vector<Adapter>& a, const std::vector<Adapter>& b) {
    // len[i][j] is the length of the best match between a from i on and b from j on. The extra row
    // and column of zeros stand for an exhausted list, and filling from the end means the cells a
    // step needs are already there.
    std::vector<std::vector<int>> len(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            len[i][j] = a[i].text == b[j].text ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
    std::vector<std::pair<size_t, size_t>> pairs;
    // Walks the table forwards to recover the pairs. With a = X, Y, Z and b = Y, Z, W, len[1][0]
    // is 2 and len[0][1] is 1, so X is skipped and the pairs are (1,0) and (2,1). On a tie the
    // entry of a is skipped, which keeps the result the same for the same input.
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].text == b[j].text) {
            pairs.push_back({i, j});
            ++i;
            ++j;
        } else if (len[i + 1][j] >= len[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

void alignAdapters(LineComparison& c, const EmptyTexts& empties) {
    const std::vector<Adapter> a = adaptersOf(c.lines[0], empties);
    const std::vector<Adapter> b = adaptersOf(c.lines[1], empties);
    for (int side = 0; side < 2; ++side)
        for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) c.groups[side][k] = {GroupClass::Empty, -1};
    for (const Adapter& x : a) c.groups[0][x.slot] = {GroupClass::Removed, -1};
    for (const Adapter& y : b) c.groups[1][y.slot] = {GroupClass::Added, -1};
    const auto pairs = alignInOrder(a, b);
    for (const auto& [i, j] : pairs) {
        const GroupClass cls = a[i].slot == b[j].slot ? GroupClass::Kept : GroupClass::Moved;
        c.groups[0][a[i].slot] = {cls, b[j].slot};
        c.groups[1][b[j].slot] = {cls, a[i].slot};
    }
    // The first line's last adapters, missing from a second line whose
    // eight slots are all filled (records fill them in order, so its last
    // slot tells), may only have been pushed out.
    if (!b.empty() && b.back().slot == kSlotCount - 1) {
        const size_t afterLastMatch = pairs.empty() ? 0 : pairs.back().first + 1;
        for (size_t i = afterLastMatch; i < a.size(); ++i) c.groups[0][a[i].slot].cls = GroupClass::RemovedOrPushedOut;
    }
    std::set<std::string> inFirst, inSecond;
    for (const Adapter& x : a) inFirst.insert(x.text);
    for (const Adapter& y : b) inSecond.insert(y.text);
    c.adaptersInFirst = static_cast<int>(inFirst.size());
    c.adaptersPresent = static_cast<int>(std::count_if(inFirst.begin(), inFirst.end(), [&](const std::string& t) { return inSecond.count(t) > 0; }));
}

// Compares slot by slot from the given one on. A group that is equal points to its own slot on the
// other side, a changed one to -1.
void comparePositions(LineComparison& c, int from) {
    for (int k = from; k < kSlotCount; ++k) {
        const bool same = c.lines[0].groups[k] == c.lines[1].groups[k];
        c.groups[0][k] = c.groups[1][k] = {same ? GroupClass::Equal : GroupClass::Changed, same ? k : -1};
    }
}

void judge(LineComparison& c) {
    if (c.kinds[0] != c.kinds[1] || c.lines[0].groups[kVolumeSlot] != c.lines[1].groups[kVolumeSlot]) {
        c.verdict = Verdict::Uncertain;
        c.verdictCase = VerdictCase::NotComparable;
        return;
    }
    const bool someKept = c.adaptersPresent > 0 || c.adaptersInFirst == 0;
    if (c.identityEqual && someKept) {
        c.verdict = Verdict::SameHost;
    } else if (!c.identityEqual && c.adaptersPresent == 0) {
        c.verdict = Verdict::DifferentHost;
    } else {
        c.verdict = Verdict::Uncertain;
        c.verdictCase = c.identityEqual ? VerdictCase::IdentityKeptAdaptersChanged : VerdictCase::IdentityChangedAdaptersKept;
    }
}

const char* const kWhich[2] = {"the first line", "the second line"};

}  // namespace

LineComparison compareLines(const std::string& first, const std::string& second, const std::string& appId) {
    LineComparison c;
    c.lines[0] = parseLine(first);
    c.lines[1] = parseLine(second);
    for (int side = 1; side >= 0; --side)
        if (!c.lines[side].ok) c.error = std::string(kWhich[side]) + ": " + c.lines[side].error;
    if (!c.error.empty()) return c;
    c.ok = true;
    c.equal = std::equal(c.lines[0].groups, c.lines[0].groups + kSlotCount, c.lines[1].groups);
    const EmptyTexts plain = plainEmpties();
    const EmptyTexts app = appId.empty() ? EmptyTexts() : appEmpties(appId);
    for (int side = 0; side < 2; ++side) {
        const std::string& volume = c.lines[side].groups[kVolumeSlot];
        c.kinds[side] = volume == plain.slot[kVolumeSlot] ? LineKind::Plain
                        : app.known && volume == app.slot[kVolumeSlot] ? LineKind::AppSpecific
                                                                        : LineKind::Other;
    }
    c.identityEqual = c.lines[0].groups[kIdentitySlot] == c.lines[1].groups[kIdentitySlot];
    comparePositions(c, kIdentitySlot);
    const LineKind k0 = c.kinds[0], k1 = c.kinds[1];
    if (k0 != k1 || c.lines[0].groups[kVolumeSlot] != c.lines[1].groups[kVolumeSlot]) {
        // Lines of different kinds share no group by design: nothing lines up.
        if (k0 == LineKind::Plain || k1 == LineKind::Plain) {
            const bool knownApp = k0 == LineKind::AppSpecific || k1 == LineKind::AppSpecific;
            c.kindNote = std::string(kWhich[k0 == LineKind::Plain ? 1 : 0]) +
                         (knownApp ? " is an app-specific line and the other a plain one: they share no group by design"
                                   : " is not a plain line: an app-specific line, which shares no group with a plain one by "
                                     "design, or a line that does not come from this tool on Linux");
        } else {
            c.kindNote = "neither line is a plain line, and their volume groups differ: app-specific lines of different app IDs, "
                         "or lines that do not come from this tool on Linux";
        }
    } else if (k0 == LineKind::Other) {
        c.byPosition = true;
        c.kindNote = appId.empty() ? "both lines are app-specific lines (or do not come from this tool on Linux); without their app ID "
                                     "they are compared by position only"
                                   : "both lines are app-specific lines of another app ID (or do not come from this tool on Linux); "
                                     "they are compared by position only";
        // Which slots are empty cannot be told: every slot counts, and a
        // group is present when it stands in its place.
        c.adaptersInFirst = kAdapterSlots;
        for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) c.adaptersPresent += c.groups[0][k].cls == GroupClass::Equal;
    } else {
        alignAdapters(c, k0 == LineKind::Plain ? plain : app);
    }
    judge(c);
    return c;
}

// Writes *rule only on success and *error only on failure, so a caller's earlier rule survives a
// bad text.
bool parseAcceptRule(const std::string& text, AcceptRule* rule, std::string* error) {
    AcceptRule r;
    r.text = text;
    std::string number = text;
    if (text == "identity") {
        r.kind = AcceptRule::Identity;
        *rule = r;
        return true;
    }
    // The prefix has 9 characters, so "identity+3" leaves "3", and "identity+" leaves an empty
    // number that is refused below.
    if (text.compare(0, 9, "identity+") == 0) {
        r.kind = AcceptRule::IdentityPlus;
        number = text.substr(9);
    } else {
        r.kind = AcceptRule::Sources;
    }
    // At most two digits, which gives the upper limit of 99 and keeps atoi within range; signs and
    // spaces are refused as well.
    const bool digits = !number.empty() && number.size() <= 2 && std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!digits || (r.kind == AcceptRule::Sources && atoi(number.c_str()) == 0)) {
        *error = "invalid rule '" + text + "' (identity, identity+N or N, with N from 1 to 99; identity+0 is identity)";
        return false;
    }
    r.n = atoi(number.c_str());
    *rule = r;
    return true;
}

bool ruleHolds(const LineComparison& c, const AcceptRule& rule) {
    if (!c.ok) return false;
    switch (rule.kind) {
        case AcceptRule::Identity:
            return c.identityEqual;
        case AcceptRule::IdentityPlus:
            return c.identityEqual && c.adaptersPresent >= std::min(rule.n, c.adaptersInFirst);
        case AcceptRule::Sources: {
            const int present = (c.identityEqual ? 1 : 0) + c.adaptersPresent;
            return present >= std::min(rule.n, 1 + c.adaptersInFirst);
        }
    }
    return false;
}

// The name functions from here on return string literals, which the caller must not free. Their
// switches have no default, so that a compiler can warn of an enumerator left out; the "" at the
// end serves values outside the enumeration.
const char* className(GroupClass c) {
    switch (c) {
        case GroupClass::Equal: return "equal";
        case GroupClass::Changed: return "changed";
        case GroupClass::Empty: return "empty";
        case GroupClass::Kept: return "kept";
        case GroupClass::Moved: return "moved";
        case GroupClass::Added: return "added";
        case GroupClass::Removed: return "removed";
        case GroupClass::RemovedOrPushedOut: return "removed-or-pushed-out";
    }
    return "";
}

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::SameHost: return "same-host";
        case Verdict::DifferentHost: return "different-host";
        case Verdict::Uncertain: return "uncertain";
    }
    return "";
}

const char* caseName(VerdictCase c) {
    switch (c) {
        case VerdictCase::None: return "";
        case VerdictCase::IdentityChangedAdaptersKept: return "identity-changed-adapters-kept";
        case VerdictCase::IdentityKeptAdaptersChanged: return "identity-kept-adapters-changed";
        case VerdictCase::NotComparable: return "not-comparable";
    }
    return "";
}

const char* verdictWords(Verdict v) {
    switch (v) {
        case Verdict::SameHost: return "the same host";
        case Verdict::DifferentHost: return "a different host";
        case Verdict::Uncertain: return "uncertain";
    }
    return "";
}

const char* caseWords(VerdictCase c) {
    switch (c) {
        case VerdictCase::None: return "";
        case VerdictCase::IdentityChangedAdaptersKept:
            return "the identity changed but adapters were kept: a reinstalled or re-provisioned system, or a restored image";
        case VerdictCase::IdentityKeptAdaptersChanged:
            return "the identity was kept but every adapter changed: a cloned image on new hardware, or adapters replaced";
        case VerdictCase::NotComparable: return "the lines are of different kinds and share no group";
    }
    return "";
}

}  // namespace machineid
