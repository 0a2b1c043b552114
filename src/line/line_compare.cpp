// The comparison of two lines: the kinds of the lines, the alignment of
// their adapter groups in list order, the verdict and the acceptance rules.
#include "machineid/line_compare.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "machineid/app_specific.h"
#include "share_verdict.h"

namespace machineid {

namespace {

struct Adapter {
    int slot;
    std::string text;
};

// The adapter groups of a line that stand for a source, every place.
std::vector<Adapter> adaptersOf(const LineEvidence& ev) {
    std::vector<Adapter> v;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k)
        if (ev.standsForSource[k]) v.push_back({k, ev.line.groups[k]});
    return v;
}

// The longest common subsequence of the two lists of texts, as the pairs of
// indices it matches, in order.
std::vector<std::pair<size_t, size_t>> alignInOrder(const std::vector<Adapter>& a, const std::vector<Adapter>& b) {
    std::vector<std::vector<int>> len(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;)
        for (size_t j = b.size(); j-- > 0;)
            len[i][j] = a[i].text == b[j].text ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
    std::vector<std::pair<size_t, size_t>> pairs;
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

// Whether text is an adapter piece of evidence of a line.
bool hasAdapter(const LineEvidence& ev, const std::string& text) {
    for (int k : ev.adapterSlots)
        if (ev.line.groups[k] == text) return true;
    return false;
}

void alignAdapters(LineComparison& c) {
    const std::vector<Adapter> a = adaptersOf(c.evidence[0]);
    const std::vector<Adapter> b = adaptersOf(c.evidence[1]);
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
    c.adaptersInFirst = static_cast<int>(c.evidence[0].adapterSlots.size());
    for (int k : c.evidence[0].adapterSlots) c.adaptersPresent += hasAdapter(c.evidence[1], c.evidence[0].line.groups[k]);
    for (int side = 0; side < 2; ++side)
        for (const Adapter& x : side == 0 ? a : b) c.shared[side][x.slot] = hasAdapter(c.evidence[1 - side], x.text);
    c.identityShared = c.evidence[0].identity && c.evidence[1].identity && c.identityEqual;
    c.shared[0][kIdentitySlot] = c.shared[1][kIdentitySlot] = c.identityShared;
}

void comparePositions(LineComparison& c, int from) {
    for (int k = from; k < kSlotCount; ++k) {
        const bool same = c.lines[0].groups[k] == c.lines[1].groups[k];
        c.groups[0][k] = c.groups[1][k] = {same ? GroupClass::Equal : GroupClass::Changed, same ? k : -1};
    }
}

// The verdict on evidence: groups that carry no source never count.
void judge(LineComparison& c) {
    c.verdict = Verdict::Uncertain;
    if (c.kinds[0] != c.kinds[1] || c.lines[0].groups[kVolumeSlot] != c.lines[1].groups[kVolumeSlot]) {
        c.verdictCase = VerdictCase::NotComparable;
    } else if (!c.evidenceKnown) {
        c.verdictCase = VerdictCase::AppIdNeeded;
    } else if (c.evidence[0].identifiesNothing()) {
        c.verdictCase = VerdictCase::IdentifiesNothing;
    } else {
        judgeShare(c);
    }
}

const char* const kWhich[2] = {"the first line", "the second line"};

}  // namespace

void judgeShare(LineComparison& c) {
    c.verdict = Verdict::Uncertain;
    c.verdictCase = VerdictCase::None;
    switch (supportedBy(c.identityShared, c.adaptersPresent, c.adaptersInFirst)) {
        case Supported::SameHost: c.verdict = Verdict::SameHost; break;
        case Supported::Nothing: c.verdict = Verdict::DifferentHost; break;
        case Supported::Clone: c.verdictCase = VerdictCase::IdentityKeptAdaptersChanged; break;
        case Supported::Reimage:
            // Adapters kept: group 0 changed, or stands for no identity on
            // either line.
            c.verdictCase = c.identityEqual ? VerdictCase::NoIdentityAdaptersKept : VerdictCase::IdentityChangedAdaptersKept;
            break;
    }
}

Supported supportedBy(bool identityShared, int adaptersShared, int firstAdapters) {
    if (identityShared) return adaptersShared > 0 || firstAdapters == 0 ? Supported::SameHost : Supported::Clone;
    return adaptersShared > 0 ? Supported::Reimage : Supported::Nothing;
}

LineComparison compareLines(const std::string& first, const std::string& second, const std::string& appId) {
    if (!appId.empty()) {
        LineComparison c;
        c.error = appIdProblem(appId);
        if (!c.error.empty()) return c;
    }
    return compareEvidence(lineEvidence(first, appId), lineEvidence(second, appId), appId);
}

LineComparison compareEvidence(LineEvidence first, LineEvidence second, const std::string& appId) {
    LineComparison c;
    c.evidence[0] = std::move(first);
    c.evidence[1] = std::move(second);
    for (int side = 1; side >= 0; --side)
        if (!c.evidence[side].ok) c.error = std::string(kWhich[side]) + ": " + c.evidence[side].error;
    for (int side = 0; side < 2; ++side) {
        c.lines[side] = c.evidence[side].line;
        c.kinds[side] = c.evidence[side].kind;
    }
    if (!c.error.empty()) return c;
    c.ok = true;
    c.equal = std::equal(c.lines[0].groups, c.lines[0].groups + kSlotCount, c.lines[1].groups);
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
                                     "no group can be told to stand for a source, and they are compared by position only: give "
                                     "the app ID"
                                   : "both lines are app-specific lines of another app ID (or do not come from this tool on Linux); "
                                     "no group can be told to stand for a source, and they are compared by position only";
    } else {
        c.evidenceKnown = true;
        alignAdapters(c);
    }
    judge(c);
    return c;
}

std::vector<int> LineComparison::sharedSlots() const {
    std::vector<int> slots;
    for (int k : evidence[0].pieceSlots())
        if (shared[0][k]) slots.push_back(k);
    return slots;
}

bool parseAcceptRule(const std::string& text, AcceptRule* rule, std::string* error) {
    AcceptRule r;
    r.text = text;
    std::string number = text;
    if (text == "identity") {
        r.kind = AcceptRule::Identity;
        *rule = r;
        return true;
    }
    if (text.compare(0, 9, "identity+") == 0) {
        r.kind = AcceptRule::IdentityPlus;
        number = text.substr(9);
    } else {
        r.kind = AcceptRule::Sources;
    }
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
    if (!c.ok || !c.evidenceKnown || c.verdictCase == VerdictCase::NotComparable) return false;
    switch (rule.kind) {
        case AcceptRule::Identity:
            return c.identityShared;
        case AcceptRule::IdentityPlus:
            return c.identityShared && c.adaptersPresent >= std::min(rule.n, c.adaptersInFirst);
        case AcceptRule::Sources:
            return c.piecesInFirst() > 0 && c.piecesShared() >= std::min(rule.n, c.piecesInFirst());
    }
    return false;
}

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
        case VerdictCase::IdentifiesNothing: return "identifies-nothing";
        case VerdictCase::AppIdNeeded: return "app-id-needed";
        case VerdictCase::NoIdentityAdaptersKept: return "no-identity-adapters-kept";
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
        case VerdictCase::IdentifiesNothing:
            return "the first line identifies nothing: no identity file and no adapter stands behind its groups, so it is the line "
                   "of every host like it";
        case VerdictCase::AppIdNeeded:
            return "the lines are app-specific lines whose app ID was not given: no group can be told to stand for a source; give "
                   "the app ID";
        case VerdictCase::NoIdentityAdaptersKept:
            return "adapters were kept but neither line has an identity to compare: the same adapters, perhaps in another system";
    }
    return "";
}

}  // namespace machineid
