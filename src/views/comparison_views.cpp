// The text and JSON of a comparison of two lines.
#include "comparison_views.h"

#include <vector>

#include "json_writer.h"
#include "words.h"
#include "machineid/line_shape.h"

namespace machineid {

const char* secondLineName(const CompareRequest& r) { return r.secondIsHost ? "this host's line" : "the second line"; }

namespace {

std::string countAdapters(int n) { return std::to_string(n) + (n == 1 ? " adapter" : " adapters"); }

// Why the verdict is what it is, in words.
std::string reason(const LineComparison& c) {
    if (c.verdictCase != VerdictCase::None) return caseWords(c.verdictCase);
    const std::string identity = c.identityShared            ? "the identity group is equal"
                                 : !c.evidence[0].identity ? "the first line has no identity"
                                                           : "the identity group changed";
    if (c.adaptersInFirst == 0) return identity + " and the first line has no adapter";
    if (c.verdict == Verdict::SameHost)
        return identity + " and " + std::to_string(c.adaptersPresent) + " of the first line's " + countAdapters(c.adaptersInFirst) +
               (c.adaptersPresent == 1 ? " is" : " are") + " still there";
    return identity + " and none of the first line's " + countAdapters(c.adaptersInFirst) + " is there";
}

// What stands behind the groups of each line, and what they share.
std::string evidenceText(const LineComparison& c, const CompareRequest& r) {
    if (!c.evidenceKnown) {
        return c.verdictCase == VerdictCase::AppIdNeeded ? "evidence: cannot be told without the app ID\n" : "";
    }
    std::string out;
    for (int side = 0; side < 2; ++side) {
        const LineEvidence& ev = c.evidence[side];
        out += std::string("evidence of ") + (side == 0 ? "the first line" : secondLineName(r)) + ": " + evidenceWords(ev) + "\n";
    }
    const std::string shared = piecesWords(c.lines[0], c.sharedSlots());
    out += "shared: " + std::to_string(c.piecesShared()) + " of the first line's " +
           countOf(static_cast<unsigned>(c.piecesInFirst()), "piece", "pieces") +
           (shared.empty() ? "" : ": " + shared) + "\n";
    return out;
}

// What became of an adapter group of the first line, or the second line's
// added one, in words.
std::string fate(const GroupFinding& g, const CompareRequest& r) {
    switch (g.cls) {
        case GroupClass::Kept: return "kept in place";
        case GroupClass::Moved: return "moved to group " + std::to_string(g.place) + " of " + secondLineName(r);
        case GroupClass::Added: return "added";
        case GroupClass::Removed: return "removed";
        case GroupClass::RemovedOrPushedOut: return "removed or pushed past the eighth slot";
        default: return className(g.cls);
    }
}

bool holds(const LineComparison& c, const CompareRequest& r) { return r.rule && ruleHolds(c, *r.rule); }

}  // namespace

std::string formatComparisonText(const LineComparison& c, const CompareRequest& r) {
    std::string out;
    char buf[256];
    if (c.equal) {
        out = "the lines are equal\n";
        if (!c.kindNote.empty()) out += "note: " + c.kindNote + "\n";
    } else {
        std::vector<int> differ;
        for (int k = 0; k < kSlotCount; ++k)
            if (c.lines[0].groups[k] != c.lines[1].groups[k]) differ.push_back(k);
        snprintf(buf, sizeof buf, "%zu of %d groups differ:\n", differ.size(), kSlotCount);
        out += buf;
        for (int k : differ)
            out += "  group " + std::to_string(k) + ": " + groupMeaning(k) + ": " + c.lines[0].groups[k] + " in the first line, " +
                   c.lines[1].groups[k] + (r.secondIsHost ? " on this host\n" : " in the second line\n");
        if (!c.kindNote.empty()) out += "note: " + c.kindNote + "\n";
        if (!c.byPosition && c.verdictCase != VerdictCase::NotComparable) {
            for (int side = 0; side < 2; ++side) {
                std::string rows;
                for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
                    const GroupFinding& g = c.groups[side][k];
                    if (g.cls == GroupClass::Empty || (side == 1 && g.cls != GroupClass::Added)) continue;
                    rows += "  group " + std::to_string(k) + " (" + c.lines[side].groups[k] + "): " + fate(g, r) + "\n";
                }
                if (!rows.empty()) out += std::string("adapters of ") + (side == 0 ? "the first line" : secondLineName(r)) + ":\n" + rows;
            }
        }
    }
    out += evidenceText(c, r);
    out += std::string("verdict: ") + verdictWords(c.verdict) + ": " + reason(c) + "\n";
    if (r.rule) {
        out += "rule " + r.rule->text +
               (holds(c, r)                                    ? ": holds\n"
                : c.verdictCase == VerdictCase::AppIdNeeded ? ": does not hold: no rule holds on app lines without their app ID; give it with --app-specific\n"
                                                              : ": does not hold\n");
    }
    return out;
}

std::string formatComparisonJson(const LineComparison& c, const CompareRequest& r) {
    auto kind = [](LineKind k) { return k == LineKind::Plain ? "plain" : k == LineKind::AppSpecific ? "app-specific" : "other"; };
    Json lines = Json::array();
    for (int side = 0; side < 2; ++side) {
        Json groups = Json::array();
        for (int k = 0; k < kSlotCount; ++k) {
            const GroupFinding& g = c.groups[side][k];
            Json j = Json::object();
            j.add("index", Json::number(k))
                .add("group", Json::string(c.lines[side].groups[k]))
                .add("class", Json::string(className(g.cls)))
                .add("place", g.place >= 0 ? Json::number(g.place) : Json::null())
                .add("evidence", c.evidenceKnown ? Json::boolean(c.evidence[side].standsForSource[k]) : Json::null())
                .add("shared", Json::boolean(c.shared[side][k]));
            groups.push(std::move(j));
        }
        Json line = Json::object();
        line.add("line", Json::string(joinGroups(c.lines[side].groups)))
            .add("kind", Json::string(kind(c.kinds[side])))
            .add("groups", std::move(groups))
            .add("evidence", c.evidenceKnown ? piecesJson(c.lines[side], c.evidence[side].pieceSlots()) : Json::null())
            .add("identifies_nothing", c.evidenceKnown ? Json::boolean(c.evidence[side].identifiesNothing()) : Json::null());
        lines.push(std::move(line));
    }
    Json j = Json::object();
    j.add("equal", Json::boolean(c.equal))
        .add("second_is_host", Json::boolean(r.secondIsHost))
        .add("lines", std::move(lines))
        .add("by_position", Json::boolean(c.byPosition))
        .add("note", c.kindNote.empty() ? Json::null() : Json::string(c.kindNote))
        .add("identity", Json::string(c.identityEqual ? "equal" : "changed"))
        .add("identity_equal", Json::boolean(c.identityEqual))
        .add("evidence_known", Json::boolean(c.evidenceKnown))
        .add("identity_shared", Json::boolean(c.identityShared))
        .add("adapters_in_first", Json::number(c.adaptersInFirst))
        .add("adapters_present", Json::number(c.adaptersPresent))
        .add("pieces_in_first", Json::number(c.piecesInFirst()))
        .add("pieces_shared", Json::number(c.piecesShared()))
        .add("shared", piecesJson(c.lines[0], c.sharedSlots()))
        .add("verdict", Json::string(verdictName(c.verdict)))
        .add("case", c.verdictCase == VerdictCase::None ? Json::null() : Json::string(caseName(c.verdictCase)))
        .add("reason", Json::string(reason(c)));
    if (r.rule) {
        Json rule = Json::object();
        rule.add("rule", Json::string(r.rule->text)).add("holds", Json::boolean(holds(c, r)));
        j.add("rule", std::move(rule));
    } else {
        j.add("rule", Json::null());
    }
    return j.write(r.pretty);
}

}  // namespace machineid
