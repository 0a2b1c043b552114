// The match over a file of stored lines, and its text and JSON views.
#include "inspect_match.h"

#include <map>

#include "inspect_words.h"
#include "inspect_views.h"
#include "json_writer.h"
#include "store_rows.h"

namespace machineid {

namespace {

std::string rowName(const StoredRow& row) {
    return "row " + std::to_string(row.row) + (row.label.empty() ? "" : " (" + printable(row.label) + ")");
}

std::string sharedWords(const LineComparison& c) {
    const std::string out = piecesWords(c.lines[0], c.sharedSlots());
    return out.empty() ? "nothing" : out;
}

std::string outcomeWords(const StoreMatch& m) {
    const MatchResult& r = m.result;
    switch (r.outcome) {
        case MatchOutcome::Known: return "known: " + rowName(m.rows[0]) + " is the same host";
        case MatchOutcome::Ambiguous: {
            std::string rows;
            for (size_t i = 0; i < r.deciding; ++i) rows += (i == 0 ? "" : i + 1 == r.deciding ? " and " : ", ") + rowName(m.rows[i]);
            return "ambiguous: " + std::to_string(r.deciding) + " stored lines are the same host: " + rows;
        }
        case MatchOutcome::CloneOf:
            return "clone of " + rowName(m.rows[0]) + ": " + caseWords(r.candidates[0].comparison.verdictCase);
        case MatchOutcome::ReimageOf:
            return "re-image of " + rowName(m.rows[0]) + ": " + caseWords(r.candidates[0].comparison.verdictCase);
        case MatchOutcome::New:
            if (r.identifiesNothing) return "new: the line identifies nothing, so no stored line can be the same host";
            if (r.candidates.empty()) return "new: no stored line shares a piece of evidence with it";
            return "new: " + countOf(r.candidates.size(), "stored line shares", "stored lines share") +
                   " a piece of evidence with it, but none is the same host, a clone or a re-image";
    }
    return "";
}

}  // namespace

int matchStatus(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Known: return 0;
        case MatchOutcome::New: return 1;
        default: return 3;
    }
}

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    std::string out = std::string(r.presentedIsHost ? "this host's line " : "the line ") + presented + " among " +
                      countOf(m.storedLines, "stored line", "stored lines") + "\n";
    out += "outcome: " + outcomeWords(m) + "\n";
    if (!m.result.candidates.empty()) out += "candidates:\n";
    for (size_t i = 0; i < m.result.candidates.size(); ++i) {
        const LineComparison& c = m.result.candidates[i].comparison;
        out += "  " + rowName(m.rows[i]) + ": " + joinGroups(c.lines[0].groups) + ": " + verdictWords(c.verdict) +
               (c.verdictCase == VerdictCase::None ? "" : std::string(" (") + caseName(c.verdictCase) + ")") + ", shared " +
               sharedWords(c) + "\n";
    }
    return out;
}

std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    Json candidates = Json::array();
    for (size_t i = 0; i < m.result.candidates.size(); ++i) {
        const LineComparison& c = m.result.candidates[i].comparison;
        Json j = Json::object();
        j.add("row", Json::number(static_cast<long long>(m.rows[i].row)))
            .add("label", m.rows[i].label.empty() ? Json::null() : Json::string(m.rows[i].label))
            .add("line", Json::string(joinGroups(c.lines[0].groups)))
            .add("verdict", Json::string(verdictName(c.verdict)))
            .add("case", c.verdictCase == VerdictCase::None ? Json::null() : Json::string(caseName(c.verdictCase)))
            .add("deciding", Json::boolean(i < m.result.deciding))
            .add("pieces_shared", Json::number(c.piecesShared()))
            .add("shared", piecesJson(c.lines[0], c.sharedSlots()));
        candidates.push(std::move(j));
    }
    Json j = Json::object();
    j.add("line", Json::string(presented))
        .add("line_is_host", Json::boolean(r.presentedIsHost))
        .add("stored_lines", Json::number(static_cast<long long>(m.storedLines)))
        .add("outcome", Json::string(outcomeName(m.result.outcome)))
        .add("identifies_nothing", Json::boolean(m.result.identifiesNothing))
        .add("reason", Json::string(outcomeWords(m)))
        .add("candidates", std::move(candidates));
    return j.write(r.pretty);
}

int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    LineScan scan(presented, r.appId);
    if (!scan.ok()) {
        return jsonError(std::string(r.presentedIsHost ? "this host's line" : "the line") + ": " + scan.error(), r.json, r.pretty, out,
                         err);
    }
    StoreMatch m;
    std::map<size_t, StoredRow> rowOf;  // of each candidate, by its place among the stored lines
    std::string error;
    const bool read = readStore(
        r.store,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (row.blank) return true;
            const size_t index = scan.considered();
            const size_t before = scan.candidates();
            if (!scan.consider(row.line, why)) return false;
            if (scan.candidates() != before) rowOf[index] = {number, row.label};
            return true;
        },
        &error);
    if (!read) return jsonError(error, r.json, r.pretty, out, err);
    m.result = scan.result();
    m.storedLines = scan.considered();
    for (const MatchCandidate& c : m.result.candidates) m.rows.push_back(rowOf[c.index]);
    fputs((r.json ? formatMatchJson(presented, m, r) : formatMatchText(presented, m, r)).c_str(), out);
    return matchStatus(m.result.outcome);
}

}  // namespace machineid
