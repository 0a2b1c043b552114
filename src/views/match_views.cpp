// The text and JSON of a match over stored lines.
#include "match_views.h"

#include <math.h>

#include <algorithm>

#include "json_writer.h"
#include "words.h"

namespace machineid {

namespace {

void appendRowName(std::string& out, const StoredRow& row) {
    out += "row ";
    out += std::to_string(row.row);
    if (row.label.empty()) return;
    out += " (";
    appendPrintable(out, row.label);
    out += ')';
}

std::string rowName(const StoredRow& row) {
    std::string out;
    appendRowName(out, row);
    return out;
}

void appendSharedWords(std::string& out, const BriefCandidate& c) {
    if (c.sharedCount == 0) out += "nothing";
    appendPiecesWords(out, c.values, c.sharedSlots, c.sharedCount);
}

// What a candidate shares, as values: "an identity value and 2 adapter
// values".
std::string sharedValues(const BriefCandidate& c) {
    std::string out = c.identityShared ? "an identity value" : "";
    if (c.adaptersPresent > 0)
        out += (out.empty() ? "" : " and ") + (c.adaptersPresent == 1 ? std::string("an adapter value") : countOf(c.adaptersPresent, "", "adapter values"));
    return out;
}

}  // namespace

MatchOptions matchOptionsOf(const MatchRequest& r) {
    MatchOptions options;
    options.chanceBound = r.chanceBound;
    options.report = kListedCandidates;
    return options;
}

Json rowsJson(const std::vector<StoredRow>& rows) {
    std::string out = "[";
    for (const StoredRow& row : rows) {
        if (out.size() > 1) out += ',';
        out += "{\"row\":" + std::to_string(row.row) + ",\"label\":" + (row.label.empty() ? std::string("null") : jsonString(row.label)) + "}";
    }
    return Json::written(out + "]");
}

std::string chanceWords(double chance) {
    char buf[64];
    if (chance >= 0.5) {
        snprintf(buf, sizeof buf, "%ld in 10", lround(chance * 10));
        return buf;
    }
    if (chance < 1e-12) return "fewer than 1 in a trillion";
    const double x = 1 / chance;
    if (x >= 1e6) {
        const bool billions = x >= 1e9;
        const double v = x / (billions ? 1e9 : 1e6);
        snprintf(buf, sizeof buf, "1 in %.*f %s", v < 10 ? 1 : 0, v, billions ? "billion" : "million");
        return buf;
    }
    // Two significant digits, in groups of three.
    const double step = x < 100 ? 1 : pow(10.0, floor(log10(x)) - 1);
    const long long n = llround(round(x / step) * step);
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return "1 in " + digits;
}

namespace {

const char* possibleWords(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Known:
        case MatchOutcome::Ambiguous: return "the same host as ";
        case MatchOutcome::CloneOf: return "a clone of ";
        case MatchOutcome::ReimageOf: return "a re-image of ";
        case MatchOutcome::New: break;
    }
    return "";
}

// How often chance gives a host never stored an outcome as strong as a
// candidate's, through any pieces: "8 in 10 new hosts share as much with a
// store of this size by chance (here an identity value with some stored
// line)".
std::string chanceSentence(const BriefCandidate& c) {
    return chanceWords(c.chance) + " new hosts share as much with a store of this size by chance (here " + sharedValues(c) +
           " with " + (c.family == 1 ? std::string("some stored line") : countOf(c.family, "", "stored lines")) + ")";
}

std::string outcomeWords(const StoreMatch& m) {
    const MatchResult& r = m.result;
    switch (r.outcome) {
        case MatchOutcome::Known: {
            std::string out = "known: " + rowName(m.hostRows[0]) + " is the same host";
            if (m.hostRows.size() > 1) {
                out += ", stored " + std::to_string(m.hostRows.size()) + " times: rows ";
                for (size_t i = 0; i < m.hostRows.size(); ++i)
                    out += (i == 0 ? "" : i + 1 == m.hostRows.size() ? " and " : ", ") + std::to_string(m.hostRows[i].row);
            }
            return out;
        }
        case MatchOutcome::Ambiguous: {
            // Each host by its first candidate.
            std::string rows;
            int named = 0;
            for (size_t i = 0; i < r.decidingCount; ++i) {
                if (m.candidates[i].host != named) continue;
                rows += (named == 0 ? "" : static_cast<size_t>(named) + 1 == r.hosts ? " and " : ", ") + rowName(m.rows[i]);
                ++named;
            }
            return "ambiguous: " + std::to_string(r.hosts) + " stored hosts are the same host: " + rows;
        }
        case MatchOutcome::CloneOf:
            return "clone of " + rowName(m.rows[0]) + ": " + caseWords(m.candidates[0].verdictCase) +
                   (m.candidates[0].family > 1 ? " (one of " + countOf(m.candidates[0].family, "", "stored lines") + " that share it)" : "");
        case MatchOutcome::ReimageOf:
            return "re-image of " + rowName(m.rows[0]) + ": " + caseWords(m.candidates[0].verdictCase);
        case MatchOutcome::New:
            if (r.identifiesNothing) return "new: the line identifies nothing, so no stored line can be the same host";
            if (m.candidates.empty()) return "new: no stored line shares a piece of evidence with it";
            if (r.possible)
                return "new: possibly " + std::string(possibleWords(m.candidates[0].supports)) + rowName(m.rows[0]) + ": " +
                       chanceSentence(m.candidates[0]);
            return "new: " + countOf(r.candidateRows, "stored line shares", "stored lines share") +
                   " a piece of evidence with it, but none is the same host, a clone or a re-image";
    }
    return "";
}

}  // namespace

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    std::string out = std::string(r.presentedIsHost ? "this host's line " : "the line ") + presented +
                      (r.presentedRow > 0 ? " (presented " + rowName({r.presentedRow, r.presentedLabel}) + ")" : "") + " among " +
                      countOf(m.storedLines, "stored line", "stored lines") + "\n";
    out += "outcome: " + outcomeWords(m) + "\n";
    if (!m.candidates.empty()) out += "candidates:\n";
    out.reserve(out.size() + m.candidates.size() * 192);
    // A line a candidate, appended piece by piece: a match lists hundreds.
    for (size_t i = 0; i < m.candidates.size(); ++i) {
        const BriefCandidate& c = m.candidates[i];
        out += "  ";
        appendRowName(out, m.rows[i]);
        for (size_t k = 0; k < m.otherRows[i].size(); ++k) {
            out += k == 0 ? " (and row " : ", ";
            out += std::to_string(m.otherRows[i][k].row);
        }
        if (!m.otherRows[i].empty()) out += ": the same line)";
        out += ": ";
        appendLineOfValues(c.values, &out);
        out += ": ";
        out += verdictWords(c.verdict);
        if (c.verdictCase != VerdictCase::None) out.append(" (").append(caseName(c.verdictCase)).append(")");
        out += ", shared ";
        appendSharedWords(out, c);
        if (c.supports != MatchOutcome::New) {
            out += ", by chance ";
            out += chanceWords(c.chance);
            if (c.explained) out += " (explained by chance)";
        }
        out += '\n';
    }
    if (m.result.candidateCount > m.candidates.size())
        out += "  and " + countOf(m.result.candidateCount - m.candidates.size(), "more stored line", "more stored lines") +
               " not listed\n";
    return out;
}

std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    Json candidates = Json::array();
    for (size_t i = 0; i < m.candidates.size(); ++i) {
        const BriefCandidate& c = m.candidates[i];
        std::string line;
        appendLineOfValues(c.values, &line);
        Json j = Json::object();
        std::string same = "[";
        for (const StoredRow& row : m.otherRows[i]) same += (same.size() > 1 ? "," : "") + std::to_string(row.row);
        j.add("row", Json::number(static_cast<long long>(m.rows[i].row)))
            .add("label", m.rows[i].label.empty() ? Json::null() : Json::string(m.rows[i].label))
            .add("same_line_rows", Json::written(same + "]"))
            .add("host", c.host < 0 ? Json::null() : Json::number(c.host))
            .add("line", Json::string(line))
            .add("verdict", Json::string(verdictName(c.verdict)))
            .add("case", c.verdictCase == VerdictCase::None ? Json::null() : Json::string(caseName(c.verdictCase)))
            .add("deciding", Json::boolean(i < m.result.decidingCount))
            .add("pieces_shared", Json::number(c.piecesShared()))
            .add("shared", piecesJson(c.values, c.sharedSlots, c.sharedCount))
            .add("supports", c.supports == MatchOutcome::New ? Json::null() : Json::string(outcomeName(c.supports)))
            .add("chance", Json::real(c.chance))
            .add("family", Json::number(static_cast<long long>(c.family)))
            .add("explained_by_chance", Json::boolean(c.explained));
        candidates.push(std::move(j));
    }
    Json j = Json::object();
    j.add("line", Json::string(presented));
    if (r.presentedRow > 0)
        j.add("presented_row", Json::number(static_cast<long long>(r.presentedRow)))
            .add("presented_label", r.presentedLabel.empty() ? Json::null() : Json::string(r.presentedLabel));
    j.add("line_is_host", Json::boolean(r.presentedIsHost))
        .add("stored_lines", Json::number(static_cast<long long>(m.storedLines)))
        .add("outcome", Json::string(outcomeName(m.result.outcome)))
        .add("possibly", m.result.possible ? Json::string(outcomeName(m.candidates[0].supports)) : Json::null())
        .add("chance_bound", Json::exact(m.result.chanceBound))
        .add("identifies_nothing", Json::boolean(m.result.identifiesNothing))
        .add("reason", Json::string(outcomeWords(m)));
    j.add("host_rows", m.result.outcome == MatchOutcome::Known ? rowsJson(m.hostRows) : Json::null())
        .add("hosts", Json::number(static_cast<long long>(m.result.hosts)))
        .add("candidates", std::move(candidates))
        .add("unlisted_candidates", Json::number(static_cast<long long>(m.result.candidateCount - m.candidates.size())));
    return j.write(r.pretty);
}

}  // namespace machineid
