// The match over a file of stored lines, and its text and JSON views.
#include "match_mode.h"

#include <math.h>

#include <algorithm>

#include "words.h"
#include "report_views.h"
#include "json_writer.h"
#include "piece_store.h"
#include "machineid/store_file.h"

namespace machineid {

namespace {

std::string rowName(const StoredRow& row) {
    return "row " + std::to_string(row.row) + (row.label.empty() ? "" : " (" + printable(row.label) + ")");
}

std::string sharedWords(const LineComparison& c) {
    const std::string out = piecesWords(c.lines[0], c.sharedSlots());
    return out.empty() ? "nothing" : out;
}

// What a candidate shares, as values: "an identity value and 2 adapter
// values".
std::string sharedValues(const LineComparison& c) {
    std::string out = c.identityShared ? "an identity value" : "";
    if (c.adaptersPresent > 0)
        out += (out.empty() ? "" : " and ") + (c.adaptersPresent == 1 ? std::string("an adapter value") : countOf(c.adaptersPresent, "", "adapter values"));
    return out;
}

}  // namespace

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
std::string chanceSentence(const MatchCandidate& c) {
    return chanceWords(c.chance) + " new hosts share as much with a store of this size by chance (here " + sharedValues(c.comparison) +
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
                if (r.candidates[i].host != named) continue;
                rows += (named == 0 ? "" : static_cast<size_t>(named) + 1 == r.hosts ? " and " : ", ") + rowName(m.rows[i]);
                ++named;
            }
            return "ambiguous: " + std::to_string(r.hosts) + " stored hosts are the same host: " + rows;
        }
        case MatchOutcome::CloneOf:
            return "clone of " + rowName(m.rows[0]) + ": " + caseWords(r.candidates[0].comparison.verdictCase) +
                   (r.candidates[0].family > 1 ? " (one of " + countOf(r.candidates[0].family, "", "stored lines") + " that share it)" : "");
        case MatchOutcome::ReimageOf:
            return "re-image of " + rowName(m.rows[0]) + ": " + caseWords(r.candidates[0].comparison.verdictCase);
        case MatchOutcome::New:
            if (r.identifiesNothing) return "new: the line identifies nothing, so no stored line can be the same host";
            if (r.candidates.empty()) return "new: no stored line shares a piece of evidence with it";
            if (r.possible)
                return "new: possibly " + std::string(possibleWords(r.candidates[0].supports)) + rowName(m.rows[0]) + ": " +
                       chanceSentence(r.candidates[0]);
            return "new: " + countOf(r.candidateRows, "stored line shares", "stored lines share") +
                   " a piece of evidence with it, but none is the same host, a clone or a re-image";
    }
    return "";
}

}  // namespace

int matchStatus(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Known: return 0;
        case MatchOutcome::New: return 1;
        case MatchOutcome::Ambiguous:
        case MatchOutcome::CloneOf:
        case MatchOutcome::ReimageOf: return 3;
    }
    return 3;
}

std::string formatMatchText(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    std::string out = std::string(r.presentedIsHost ? "this host's line " : "the line ") + presented +
                      (r.presentedRow > 0 ? " (presented " + rowName({r.presentedRow, r.presentedLabel}) + ")" : "") + " among " +
                      countOf(m.storedLines, "stored line", "stored lines") + "\n";
    out += "outcome: " + outcomeWords(m) + "\n";
    if (!m.result.candidates.empty()) out += "candidates:\n";
    for (size_t i = 0; i < m.result.candidates.size(); ++i) {
        const MatchCandidate& candidate = m.result.candidates[i];
        const LineComparison& c = candidate.comparison;
        std::string also;
        for (size_t k = 0; k < m.otherRows[i].size(); ++k)
            also += (k == 0 ? " (and row " : ", ") + std::to_string(m.otherRows[i][k].row);
        if (!also.empty()) also += ": the same line)";
        out += "  " + rowName(m.rows[i]) + also + ": " + joinGroups(c.lines[0].groups) + ": " + verdictWords(c.verdict) +
               (c.verdictCase == VerdictCase::None ? "" : std::string(" (") + caseName(c.verdictCase) + ")") + ", shared " +
               sharedWords(c);
        if (candidate.supports != MatchOutcome::New)
            out += ", by chance " + chanceWords(candidate.chance) + (candidate.byChance() ? " (explained by chance)" : "");
        out += "\n";
    }
    if (m.result.candidateCount > m.result.candidates.size())
        out += "  and " + countOf(m.result.candidateCount - m.result.candidates.size(), "more stored line", "more stored lines") +
               " not listed\n";
    return out;
}

std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    Json candidates = Json::array();
    for (size_t i = 0; i < m.result.candidates.size(); ++i) {
        const MatchCandidate& candidate = m.result.candidates[i];
        const LineComparison& c = candidate.comparison;
        Json j = Json::object();
        std::string same = "[";
        for (const StoredRow& row : m.otherRows[i]) same += (same.size() > 1 ? "," : "") + std::to_string(row.row);
        j.add("row", Json::number(static_cast<long long>(m.rows[i].row)))
            .add("label", m.rows[i].label.empty() ? Json::null() : Json::string(m.rows[i].label))
            .add("same_line_rows", Json::written(same + "]"))
            .add("host", candidate.host < 0 ? Json::null() : Json::number(candidate.host))
            .add("line", Json::string(joinGroups(c.lines[0].groups)))
            .add("verdict", Json::string(verdictName(c.verdict)))
            .add("case", c.verdictCase == VerdictCase::None ? Json::null() : Json::string(caseName(c.verdictCase)))
            .add("deciding", Json::boolean(i < m.result.decidingCount))
            .add("pieces_shared", Json::number(c.piecesShared()))
            .add("shared", piecesJson(c.lines[0], c.sharedSlots()))
            .add("supports", candidate.supports == MatchOutcome::New ? Json::null() : Json::string(outcomeName(candidate.supports)))
            .add("chance", Json::real(candidate.chance))
            .add("family", Json::number(static_cast<long long>(candidate.family)))
            .add("explained_by_chance", Json::boolean(candidate.byChance()));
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
        .add("possibly", m.result.possible ? Json::string(outcomeName(m.result.candidates[0].supports)) : Json::null())
        .add("chance_bound", Json::exact(m.result.chanceBound))
        .add("identifies_nothing", Json::boolean(m.result.identifiesNothing))
        .add("reason", Json::string(outcomeWords(m)));
    j.add("host_rows", m.result.outcome == MatchOutcome::Known ? rowsJson(m.hostRows) : Json::null())
        .add("hosts", Json::number(static_cast<long long>(m.result.hosts)))
        .add("candidates", std::move(candidates))
        .add("unlisted_candidates", Json::number(static_cast<long long>(m.result.candidateCount - m.result.candidates.size())));
    return j.write(r.pretty);
}

int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    IndexedStore store(r.appId);
    std::string error;
    // The presented line's error before the store is read.
    LineEntry p;
    if (!store.index.store().entryOf(presented, true, &p, &error))
        return jsonError(presentedLineProblem(error, r.presentedIsHost), r.json, r.pretty, out, err);
    // One pass over the store: each row's line checked as the index takes
    // it and its pieces counted, the rows that share a piece with the
    // presented line kept; the match over those, in a store of the rows
    // and pieces counted.
    size_t rows = 0, identities = 0, adapters = 0;
    TornRow torn;
    const bool read = readStore(
        r.store,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (!row.hasLine) return true;
            LineEntry e;
            if (!store.index.store().entryOf(row.line, false, &e, why)) {
                if (*why == kStoredAppLineWithoutAppId) *why += " with --app-specific=ID";
                return false;
            }
            ++rows;
            identities += e.identity ? 1 : 0;
            adapters += static_cast<size_t>(e.adapters());
            for (int k = 0; k < p.count; ++k)
                if (e.holds(p.piece(k))) return store.add(row.line, row.label, number, why);
            return true;
        },
        &error, &torn);
    if (!read) return jsonError(error, r.json, r.pretty, out, err);
    noteTornRow(r.store, torn, err);
    noteEmptyStore(r.store, rows, err);
    MatchOptions counts;
    counts.identityPieces = identities;
    counts.adapterPieces = adapters;
    const StoreMatch m = store.match(presented, r, rows, counts);
    fputs((r.json ? formatMatchJson(presented, m, r) : formatMatchText(presented, m, r)).c_str(), out);
    return matchStatus(m.result.outcome);
}

StoreMatch IndexedStore::match(const std::string& line, const MatchRequest& r) const { return match(line, r, index.size(), MatchOptions()); }

StoreMatch IndexedStore::match(const std::string& line, const MatchRequest& r, size_t storedLines, const MatchOptions& counts) const {
    StoreMatch m;
    MatchOptions options = counts;
    options.chanceBound = r.chanceBound;
    options.report = kListedCandidates;
    m.result = index.match(line, storedLines, options);
    m.storedLines = std::max(storedLines, index.size());
    for (const MatchCandidate& c : m.result.candidates) {
        m.rows.push_back(byTag(c.tag));
        std::vector<StoredRow> others;
        for (size_t k = 1; k < c.rows.size(); ++k) others.push_back(byTag(c.rows[k]));
        m.otherRows.push_back(std::move(others));
    }
    for (int64_t tag : m.result.hostRows) m.hostRows.push_back(byTag(tag));
    return m;
}

StoredRow IndexedStore::byTag(int64_t tag) const {
    // The rows were added in order, so their tags ascend.
    return row(index.placeOfTag(tag));
}

void noteTornRow(const std::string& path, const TornRow& torn, FILE* err) {
    if (torn.torn)
        fprintf(err, "getmachineid-inspect: %s: %s\n", path == "-" ? "standard input" : path.c_str(), tornRowWords(torn).c_str());
}

bool IndexedStore::add(const std::string& line, const std::string& label, size_t row, std::string* why) {
    if (index.size() > 0 && static_cast<int64_t>(row) <= index.tag(index.size() - 1)) {
        *why = "it is not after the last row, " + std::to_string(index.tag(index.size() - 1));
        return false;
    }
    if (!index.add(line, static_cast<int64_t>(row), why)) return false;
    labels.push_back(label);
    return true;
}

StoreRowTaker IndexedStore::taker(const std::string& appIdHint) {
    return [this, appIdHint](size_t number, const StoreRow& row, std::string* why) {
        if (!row.hasLine || add(row.line, row.label, number, why)) return true;
        if (*why == kStoredAppLineWithoutAppId) *why += appIdHint;
        return false;
    };
}

bool readIndexedStore(const std::string& path, IndexedStore* store, std::string* error, FILE* err) {
    TornRow torn;
    const bool ok = readStore(path, store->taker(" with --app-specific=ID"), error, &torn);
    if (ok) noteTornRow(path, torn, err);
    return ok;
}

int matchManyLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    IndexedStore store(r.appId);
    std::string error;
    if (!readIndexedStore(r.store, &store, &error, err)) return jsonError(error, r.json, r.pretty, out, err);
    noteEmptyStore(r.store, store.index.size(), err);
    // The most telling outcome so far: 0 known, 1 new, 3 the rest.
    int status = 0;
    MatchRequest one = r;
    one.pretty = false;  // one object a line
    bool first = true;
    const bool read = readPresentedRows(
        presented,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (!row.hasLine) return true;
            const StoreMatch m = store.match(row.line, r);
            if (!m.result.ok) {
                *why = m.result.error;
                return false;
            }
            one.presentedRow = number;
            one.presentedLabel = row.label;
            fputs(r.json ? formatMatchJson(row.line, m, one).c_str() : ((first ? "" : "\n") + formatMatchText(row.line, m, one)).c_str(),
                  out);
            first = false;
            status = std::max(status, matchStatus(m.result.outcome));
            return true;
        },
        &error);
    if (!read) return jsonError(error, r.json, false, out, err);
    if (first) return jsonError((presented == "-" ? std::string("standard input") : presented) + ": no lines to match", r.json, r.pretty, out, err);
    return status;
}

}  // namespace machineid
