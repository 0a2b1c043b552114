// The text and JSON of the hosts a store holds.
#include "reconcile_views.h"

#include <stdint.h>

#include <map>
#include <vector>

#include "json_writer.h"
#include "match_views.h"
#include "words.h"
#include "piece_store.h"

namespace machineid {

namespace {

// The groups of more than one member: each group's members in order, by
// its first member.
using MembersByFirst = std::map<size_t, std::vector<size_t>>;

struct Grouped {
    MembersByFirst hosts, cloneFamilies, reimageFamilies;
};

Grouped grouped(const Reconciliation& r) {
    // Counted first, so that only the groups of several take room.
    const GroupSizes sizes = groupSizes(r);
    Grouped g;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const ReconciledLine& line = r.lines[i];
        if (sizes.hostRows[line.host] > 1) g.hosts[line.host].push_back(i);
        if (line.host != i) continue;
        if (sizes.cloneHosts[line.cloneFamily] > 1) g.cloneFamilies[line.cloneFamily].push_back(i);
        if (sizes.reimageHosts[line.reimageFamily] > 1) g.reimageFamilies[line.reimageFamily].push_back(i);
    }
    return g;
}

// What changed from one stored line of a host to the next, evidence only.
struct Change {
    bool identityChanged = false;
    int moved = 0, added = 0, removed = 0;
};

Change changeBetween(const IndexedStore& store, const Reconciliation& r, size_t from, size_t to) {
    if (r.lines[from].duplicateOf == r.lines[to].duplicateOf) return Change{};  // the same text
    const PieceStore& lines = piecesOf(store.index);
    const LineComparison c = compareEvidence(lines.evidence(lines.entry(lines.entryOfRow(from))), lines.evidence(lines.entry(lines.entryOfRow(to))),
                                             store.index.appId());
    Change change;
    change.identityChanged = !c.identityEqual;
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k) {
        if (c.evidence[0].standsForSource[k]) {
            const GroupClass cls = c.groups[0][k].cls;
            change.moved += cls == GroupClass::Moved;
            change.removed += cls == GroupClass::Removed || cls == GroupClass::RemovedOrPushedOut;
        }
        if (c.evidence[1].standsForSource[k]) change.added += c.groups[1][k].cls == GroupClass::Added;
    }
    return change;
}

std::string changeWords(const Change& c) {
    std::string out = c.identityChanged ? "the identity changed" : "";
    const struct {
        int n;
        const char* what;
    } parts[] = {{c.added, "added"}, {c.moved, "moved"}, {c.removed, "removed"}};
    bool adapters = false;
    for (const auto& part : parts) {
        if (part.n == 0) continue;
        out += (out.empty() ? "" : ", ") + (adapters ? std::to_string(part.n) : countOf(part.n, "adapter", "adapters")) + " " + part.what;
        adapters = true;
    }
    return out.empty() ? "the same line" : out;
}

std::string rowWords(const StoredRow& row) {
    return std::to_string(row.row) + (row.label.empty() ? "" : " (" + printable(row.label) + ")");
}

std::string rowsWords(const IndexedStore& store, const std::vector<size_t>& places) {
    std::string out = "rows ";
    for (size_t i = 0; i < places.size(); ++i) out += (i == 0 ? "" : ", ") + rowWords(store.row(places[i]));
    return out;
}

Json rowsJson(const IndexedStore& store, const std::vector<size_t>& places) {
    std::vector<StoredRow> rows;
    rows.reserve(places.size());
    for (size_t place : places) rows.push_back(store.row(place));
    return rowsJson(rows);
}

// What a possible join would make, for JSON and in words.
struct PossibleKind {
    MatchOutcome kind;
    const char* key;
    const char* words;
};
constexpr PossibleKind kPossibleKinds[] = {{MatchOutcome::Known, "host", "one host"},
                                           {MatchOutcome::CloneOf, "clone-family", "a clone family"},
                                           {MatchOutcome::ReimageOf, "reimage-family", "a re-image family"}};

const PossibleKind& possibleKind(MatchOutcome kind) {
    for (const PossibleKind& k : kPossibleKinds)
        if (k.kind == kind) return k;
    return kPossibleKinds[0];
}

}  // namespace

const char* possibleJoinName(MatchOutcome kind) { return possibleKind(kind).key; }

std::string formatReconcileText(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r) {
    const Grouped g = grouped(r);
    std::string out = printable(storeName(request.store)) + ": " +
                      countOf(r.lines.size(), "stored line holds ", "stored lines hold ") + countOf(r.hosts, "host", "hosts") + ": " +
                      countOf(r.severalTimes, "stored at several times", "stored at several times") + ", " +
                      countOf(r.duplicates, "exact duplicate", "exact duplicates") + ", " +
                      countOf(r.cloneFamilies, "clone family", "clone families") + ", " +
                      countOf(r.reimageFamilies, "re-image family", "re-image families") + "\n";
    for (const auto& [first, places] : g.hosts) {
        out += "host of row " + rowWords(store.row(first)) + ", stored " + std::to_string(places.size()) + " times: " +
               rowsWords(store, places) + "; by chance " + chanceWords(r.lines[first].hostChance) + "\n";
        for (size_t i = 1; i < places.size(); ++i)
            out += "  row " + std::to_string(store.row(places[i - 1]).row) + " to row " + std::to_string(store.row(places[i]).row) + ": " +
                   changeWords(changeBetween(store, r, places[i - 1], places[i])) + "\n";
    }
    bool heading = false;
    for (size_t i = 0; i < r.lines.size(); ++i) {
        if (r.lines[i].duplicateOf == i) continue;
        if (!heading) out += "exact duplicates:\n";
        heading = true;
        out += "  row " + rowWords(store.row(i)) + " is row " + std::to_string(store.row(r.lines[i].duplicateOf).row) + "'s line\n";
    }
    const struct {
        const MembersByFirst& groups;
        const char* name;
        const char* words;
        double ReconciledLine::*chance;
    } families[] = {{g.cloneFamilies, "clone family", "the identity kept, every adapter changed", &ReconciledLine::cloneChance},
                    {g.reimageFamilies, "re-image family", "adapters kept, the identity changed", &ReconciledLine::reimageChance}};
    for (const auto& f : families)
        for (const auto& [first, hosts] : f.groups)
            out += std::string(f.name) + " of " + std::to_string(hosts.size()) + " hosts, by their first rows: " + rowsWords(store, hosts) +
                   "; " + f.words + "; by chance " + chanceWords(r.lines[first].*f.chance) + "\n";
    std::vector<size_t> nothing;
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (store.index.identifiesNothing(i)) nothing.push_back(i);
    if (nothing.size() == 1) out += "row " + rowWords(store.row(nothing[0])) + " identifies nothing: a host of its own that nothing joins\n";
    if (nothing.size() > 1) out += rowsWords(store, nothing) + " identify nothing: each a host of its own that nothing joins\n";
    if (!r.possible.empty())
        out += "possible, but what they share is what chance gives some lines of a store of this size (each join is held to " +
               chanceWords(r.joinBound) + "):\n";
    for (const PossibleJoin& p : r.possible)
        out += "  " + std::string(possibleKind(p.kind).words) + ": " + rowsWords(store, p.hosts) + "; by chance " + chanceWords(p.chance) + "\n";
    return out;
}

std::string formatReconcileJson(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r) {
    const Grouped g = grouped(r);
    Json hosts = Json::array();
    for (const auto& [first, places] : g.hosts) {
        // Written at once: a host stored a million times has a million.
        std::string changes = "[";
        for (size_t i = 1; i < places.size(); ++i) {
            const Change c = changeBetween(store, r, places[i - 1], places[i]);
            changes += std::string(i > 1 ? "," : "") + "{\"from\":" + std::to_string(store.row(places[i - 1]).row) +
                       ",\"to\":" + std::to_string(store.row(places[i]).row) +
                       ",\"identity_changed\":" + (c.identityChanged ? "true" : "false") + ",\"adapters_added\":" +
                       std::to_string(c.added) + ",\"adapters_moved\":" + std::to_string(c.moved) +
                       ",\"adapters_removed\":" + std::to_string(c.removed) + "}";
        }
        hosts.push(Json::object()
                       .add("rows", rowsJson(store, places))
                       .add("chance", Json::real(r.lines[first].hostChance))
                       .add("changes", Json::written(changes + "]")));
    }
    std::string duplicates = "[";
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (r.lines[i].duplicateOf != i)
            duplicates += std::string(duplicates.size() > 1 ? "," : "") + "{\"row\":" + std::to_string(store.row(i).row) +
                          ",\"of\":" + std::to_string(store.row(r.lines[i].duplicateOf).row) + "}";
    auto familiesJson = [&](const MembersByFirst& groups, double ReconciledLine::*chance) {
        Json list = Json::array();
        for (const auto& [first, members] : groups)
            list.push(Json::object().add("hosts", rowsJson(store, members)).add("chance", Json::real(r.lines[first].*chance)));
        return list;
    };
    Json possible = Json::array();
    for (const PossibleJoin& p : r.possible)
        possible.push(Json::object()
                          .add("as", Json::string(possibleKind(p.kind).key))
                          .add("hosts", rowsJson(store, p.hosts))
                          .add("chance", Json::real(p.chance)));
    Json j = Json::object();
    j.add("stored_lines", Json::number(static_cast<long long>(r.lines.size())))
        .add("hosts", Json::number(static_cast<long long>(r.hosts)))
        .add("chance_bound", Json::exact(r.chanceBound))
        .add("join_bound", Json::real(r.joinBound))
        .add("stored_several_times", std::move(hosts))
        .add("duplicates", Json::written(duplicates + "]"))
        .add("clone_families", familiesJson(g.cloneFamilies, &ReconciledLine::cloneChance))
        .add("reimage_families", familiesJson(g.reimageFamilies, &ReconciledLine::reimageChance))
        .add("possible", std::move(possible));
    return j.write(request.pretty);
}

}  // namespace machineid
