// The inspector's --match: a line over a file of stored lines in one pass,
// or many lines over the store read once.
#include "match_mode.h"

#include <algorithm>

#include "match_views.h"
#include "messages.h"
#include "words.h"
#include "machineid/store_file.h"

namespace machineid {

// Matches presented lines against a store of known lines, writes each result as text or JSON and
// turns the outcomes into an exit status. One path scans the store in a single pass for one line;
// the other indexes the store first, then takes the presented rows through it one by one. In both,
// notes on a torn last row or an empty store go to err and leave the status alone, while errors
// return through jsonError().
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

int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    StoreMatch m;
    std::string error;
    TornRow torn;
    bool presentedBad = false;
    // presentedBad tells which input was at fault: only a bad presented line has its error
    // reworded by presentedLineProblem(); a store error is passed on as it came.
    if (!matchInOnePass(r.store, presented, r.appId, matchOptionsOf(r), " with --app-specific=ID", &m, &error, &torn, &presentedBad))
        return jsonError(presentedBad ? presentedLineProblem(error, r.presentedIsHost) : error, r.json, r.pretty, out, err);
    noteTornRow(r.store, torn, err);
    noteEmptyStore(r.store, m.storedLines, err);
    fputs((r.json ? formatMatchJson(presented, m, r) : formatMatchText(presented, m, r)).c_str(), out);
    return matchStatus(m.result.outcome);
}

bool readInspectedStore(const std::string& path, IndexedStore* store, std::string* error, FILE* err) {
    TornRow torn;
    const bool ok = readIndexedStore(path, store, " with --app-specific=ID", error, &torn);
    if (ok) noteTornRow(path, torn, err);
    return ok;
}

int matchManyLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err) {
    IndexedStore store(r.appId);
    std::string error;
    if (!readInspectedStore(r.store, &store, &error, err)) return jsonError(error, r.json, r.pretty, out, err);
    const MatchOptions options = matchOptionsOf(r);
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
            const StoreMatch m = store.match(row.line, options);
            // Setting *why and returning false ends the run at this row; results of earlier rows
            // are already on out.
            if (!m.result.ok) {
                *why = m.result.error;
                return false;
            }
            one.presentedRow = number;
            one.presentedLabel = row.label;
            if (!r.json && !first) fputc('\n', out);
            fputs((r.json ? formatMatchJson(row.line, m, one) : formatMatchText(row.line, m, one)).c_str(), out);
            first = false;
            // The maximum works because a more telling outcome has the higher status: rows giving
            // 0, 3, 1 return 3.
            status = std::max(status, matchStatus(m.result.outcome));
            return true;
        },
        &error);
    if (!read) return jsonError(error, r.json, false, out, err);
    // Still true when no row held a line. Without this check such a file would return 0, as if
    // every line were known.
    if (first) return jsonError(storeName(presented) + ": no lines to match", r.json, r.pretty, out, err);
    return status;
}

}  // namespace machineid
