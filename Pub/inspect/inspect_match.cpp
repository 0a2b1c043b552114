// The match over a file of stored lines, and its text and JSON views.
#include "inspect_match.h"

#include <math.h>

#include <algorithm>
#include <map>

#include "inspect_words.h"
#include "inspect_views.h"
#include "json_writer.h"
#include "store_rows.h"

namespace machineid {

namespace {

// Labels pass through printable() because this wording goes to a terminal, while the JSON label
// fields take the label itself. Row 4 labelled web gives "row 4 (web)", and without a label just
// "row 4".
std::string rowName(const StoredRow& row) {
    return "row " + std::to_string(row.row) + (row.label.empty() ? "" : " (" + printable(row.label) + ")");
}

// Reads the shared slots from lines[0], the side the listings print as the candidate's own line,
// so the words describe the stored line's pieces.
std::string sharedWords(const LineComparison& c) {
    const std::string out = piecesWords(c.lines[0], c.sharedSlots());
    return out.empty() ? "nothing" : out;
}

// What a candidate shares, as values: "an identity value and 2 adapter
// values".
std::string sharedValues(const LineComparison& c) {
    // Either part may be missing, and "and" is added just when both are there. With neither shared
    // the result is empty. One adapter value is worded apart, which is why countOf() gets an empty
    // singular.
    std::string out = c.identityShared ? "an identity value" : "";
    if (c.adaptersPresent > 0)
        out += (out.empty() ? "" : " and ") + (c.adaptersPresent == 1 ? std::string("an adapter value") : countOf(c.adaptersPresent, "", "adapter values"));
    return out;
}

}  // namespace

std::string chanceWords(double chance) {
    char buf[64];
    if (chance >= 0.5) {
        // Rounded to the nearest tenth, so 0.87 gives "9 in 10", and a chance near 1 gives "10 in
        // 10".
        snprintf(buf, sizeof buf, "%ld in 10", lround(chance * 10));
        return buf;
    }
    if (chance < 1e-12) return "fewer than 1 in a trillion";
    const double x = 1 / chance;
    if (x >= 1e6) {
        const bool billions = x >= 1e9;
        // One decimal is kept below 10 units: a chance of 1 / 4.3e9 gives v = 4.3 and "1 in 4.3
        // billion", while 1 / 46e6 gives "1 in 46 million".
        const double v = x / (billions ? 1e9 : 1e6);
        snprintf(buf, sizeof buf, "1 in %.*f %s", v < 10 ? 1 : 0, v, billions ? "billion" : "million");
        return buf;
    }
    // Two significant digits, in groups of three.
    const double step = x < 100 ? 1 : pow(10.0, floor(log10(x)) - 1);
    // For x = 46,123, log10 is about 4.66, so step is 10^3 and the result 46 * 1000 = 46,000.
    // Below 100 the step is 1, so 7.2 gives 7.
    const long long n = llround(round(x / step) * step);
    std::string digits = std::to_string(n);
    // Goes from the right end, so the positions still to be visited do not shift when a comma is
    // inserted: "46000" gets one at 2 and becomes "46,000", and the loop ends with at = 2.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return "1 in " + digits;
}

namespace {

// Completes "possibly ..." in outcomeWords(), so each phrase ends in a space and a row name
// follows. Known and Ambiguous read alike, since both claim the same host.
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

// How often chance gives what a candidate shares: "1 in 7 new hosts share
// an identity value with some stored line by chance in a store of this
// size".
std::string chanceSentence(const MatchCandidate& c) {
    // The family is how many stored lines share the evidence: 1 is worded "some stored line", 3
    // gives "3 stored lines".
    return chanceWords(c.chance) + " new hosts share " + sharedValues(c.comparison) + " with " +
           (c.family == 1 ? std::string("some stored line") : countOf(c.family, "", "stored lines")) +
           " by chance in a store of this size";
}

std::string outcomeWords(const StoreMatch& m) {
    const MatchResult& r = m.result;
    switch (r.outcome) {
        case MatchOutcome::Known: return "known: " + rowName(m.rows[0]) + " is the same host";
        case MatchOutcome::Ambiguous: {
            std::string rows;
            for (size_t i = 0; i < r.decidingCount; ++i)
                rows += (i == 0 ? "" : i + 1 == r.decidingCount ? " and " : ", ") + rowName(m.rows[i]);
            return "ambiguous: " + std::to_string(r.decidingCount) + " stored lines are the same host: " + rows;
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
            return "new: " + countOf(r.candidates.size(), "stored line shares", "stored lines share") +
                   " a piece of evidence with it, but none is the same host, a clone or a re-image";
    }
    return "";
}

}  // namespace

// The values are ordered so that matchManyLines() can keep the largest as the status of a whole
// run. 2 is left out, being the status of an error.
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
        out += "  " + rowName(m.rows[i]) + ": " + joinGroups(c.lines[0].groups) + ": " + verdictWords(c.verdict) +
               (c.verdictCase == VerdictCase::None ? "" : std::string(" (") + caseName(c.verdictCase) + ")") + ", shared " +
               sharedWords(c);
        if (candidate.supports != MatchOutcome::New)
            out += ", by chance " + chanceWords(candidate.chance) + (candidate.byChance() ? " (explained by chance)" : "");
        out += "\n";
    }
    return out;
}

std::string formatMatchJson(const std::string& presented, const StoreMatch& m, const MatchRequest& r) {
    Json candidates = Json::array();
    for (size_t i = 0; i < m.result.candidates.size(); ++i) {
        const MatchCandidate& candidate = m.result.candidates[i];
        const LineComparison& c = candidate.comparison;
        Json j = Json::object();
        j.add("row", Json::number(static_cast<long long>(m.rows[i].row)))
            .add("label", m.rows[i].label.empty() ? Json::null() : Json::string(m.rows[i].label))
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
        .add("chance_bound", Json::real(kChanceBound))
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
            if (!row.hasLine) return true;
            const size_t before = scan.candidates();
            if (!scan.consider(row.line, static_cast<int64_t>(number), why)) return false;
            if (scan.candidates() != before) rowOf[number] = {number, row.label};
            return true;
        },
        &error);
    if (!read) return jsonError(error, r.json, r.pretty, out, err);
    m.result = scan.result();
    m.storedLines = scan.considered();
    for (const MatchCandidate& c : m.result.candidates) m.rows.push_back(rowOf[static_cast<size_t>(c.tag)]);
    fputs((r.json ? formatMatchJson(presented, m, r) : formatMatchText(presented, m, r)).c_str(), out);
    return matchStatus(m.result.outcome);
}

StoredRow IndexedStore::byTag(int64_t tag) const {
    // The rows were added in order, so their tags ascend.
    size_t lo = 0, hi = index.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (index.tag(mid) < tag)
            lo = mid + 1;
        else
            hi = mid;
    }
    return row(lo);
}

bool readIndexedStore(const std::string& path, IndexedStore* store, std::string* error) {
    return readStore(
        path,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (!row.hasLine) return true;
            if (!store->index.add(row.line, static_cast<int64_t>(number), why)) return false;
            store->labels.push_back(row.label);
            return true;
        },
        error);
}

int matchManyLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    IndexedStore store(r.appId);
    std::string error;
    if (!readIndexedStore(r.store, &store, &error)) return jsonError(error, r.json, r.pretty, out, err);
    // The most telling outcome so far: 0 known, 1 new, 3 the rest.
    int status = 0;
    MatchRequest one = r;
    one.pretty = false;  // one object a line
    bool first = true;
    const bool read = readStore(
        presented,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (!row.hasLine) return true;
            StoreMatch m;
            m.result = store.index.match(row.line);
            if (!m.result.ok) {
                *why = m.result.error;
                return false;
            }
            m.storedLines = store.index.size();
            for (const MatchCandidate& c : m.result.candidates) m.rows.push_back(store.byTag(c.tag));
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
    return status;
}

}  // namespace machineid
