// The SQL functions over the comparison, the rules and the evidence.
#include "sql_functions.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "comparison_views.h"
#include "json_writer.h"
#include "machineid/app_specific.h"
#include "machineid/store_row.h"
#include "machineid/line_compare.h"
#include "machineid/line_evidence.h"
#include "machineid/line_match.h"
#include "machineid/line_reconcile.h"

using namespace machineid;

namespace {

// Writes the message into the caller's buffer and hands the code back, so a caller can report and
// return in one statement. A message longer than the buffer is cut and still ends in a NUL. With a
// null or zero-sized buffer the text is dropped and the code alone tells of the failure.
int failed(int error, const std::string& message, char* err, size_t size) {
    if (err && size > 0) snprintf(err, size, "%s", message.c_str());
    return error;
}

// Runs the body of an extern "C" function and turns whatever it throws into an error code and a
// message, since an exception must not travel into a C caller. What the body returns is passed on
// unchanged, so an error it has already reported keeps its code and text.
template <class Call>
int guarded(char* err, size_t size, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM, strerror(ENOMEM), err, size);
    } catch (const Interrupted&) {
        // An interrupted call gets a code of its own, so the caller can tell a cancelled query
        // from a failed one.
        return failed(ECANCELED, "interrupted", err, size);
    } catch (...) {
        return failed(EIO, strerror(EIO), err, size);
    }
}

// An app ID given as NULL is none; one given is checked as everywhere.
std::string appIdOf(const char* app_id, size_t len) { return app_id ? std::string(app_id, len) : std::string(); }

// An app ID given empty is refused, as everywhere; 0 when it is none or
// not empty.
int refusedEmptyAppId(const char* app_id, size_t app_id_len, char* err, size_t size) {
    return app_id && app_id_len == 0 ? failed(EINVAL, "the app ID is empty", err, size) : 0;
}

// Shared first step of the verdict, accepts, judge and compare functions. The empty app ID is
// refused before appIdOf is called, because appIdOf gives an empty string for both a null and an
// empty ID and the two could not be told apart afterwards. Lines that cannot be compared come back
// as EINVAL with the comparison's own message.
int comparison(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
               LineComparison* c, char* err, size_t size) {
    if (const int error = refusedEmptyAppId(app_id, app_id_len, err, size)) return error;
    *c = compareLines(std::string(a, a_len), std::string(b, b_len), appIdOf(app_id, app_id_len));
    return c->ok ? 0 : failed(EINVAL, c->error, err, size);
}

}  // namespace

// On success the verdict is the pointer that verdictName returns. No copy is made, so the caller
// must not free it, unlike the JSON text of machineid_sql_compare.
extern "C" int machineid_sql_verdict(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                                     const char** verdict, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        LineComparison c;
        if (const int error = comparison(a, a_len, b, b_len, app_id, app_id_len, &c, err, err_size)) return error;
        *verdict = verdictName(c.verdict);
        return 0;
    });
}

extern "C" int machineid_sql_accepts(const char* a, size_t a_len, const char* b, size_t b_len, const char* rule, size_t rule_len,
                                     const char* app_id, size_t app_id_len, int* holds, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        AcceptRule parsed;
        std::string why;
        // The rule is parsed before the lines are compared, so a bad rule is the error reported
        // even when a line is bad too.
        if (!parseAcceptRule(std::string(rule, rule_len), &parsed, &why)) return failed(EINVAL, why, err, err_size);
        LineComparison c;
        if (const int error = comparison(a, a_len, b, b_len, app_id, app_id_len, &c, err, err_size)) return error;
        *holds = ruleHolds(c, parsed) ? 1 : 0;
        return 0;
    });
}

// Takes five results from one comparison, so a query that wants several of them does not compare
// the same two lines again for each. The outputs are written after the comparison has succeeded
// and stay untouched on an error.
extern "C" int machineid_sql_judge(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                                   const char** verdict, const char** verdict_case, int* rank, int* pieces_shared,
                                   int* identity_shared, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        LineComparison c;
        if (const int error = comparison(a, a_len, b, b_len, app_id, app_id_len, &c, err, err_size)) return error;
        *verdict = verdictName(c.verdict);
        *verdict_case = caseName(c.verdictCase);
        *rank = matchRank(c);
        *pieces_shared = c.piecesShared();
        *identity_shared = c.identityShared;
        return 0;
    });
}

extern "C" int machineid_sql_compare(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                                     char** json, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        LineComparison c;
        if (const int error = comparison(a, a_len, b, b_len, app_id, app_id_len, &c, err, err_size)) return error;
        CompareRequest request;
        request.appId = appIdOf(app_id, app_id_len);
        request.pretty = false;
        // Line ends after the JSON are taken off, so the SQL value is the JSON text alone.
        std::string text = formatComparisonJson(c, request);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // The text leaves in a malloc block that C code can release with free(). The extra byte
        // holds the NUL, which the memcpy takes along from c_str().
        char* copy = static_cast<char*>(malloc(text.size() + 1));
        if (!copy) return failed(ENOMEM, strerror(ENOMEM), err, err_size);
        memcpy(copy, text.c_str(), text.size() + 1);
        *json = copy;
        return 0;
    });
}

// Finds the line and the label within a row and gives them as offsets and lengths into the
// caller's own buffer, so nothing is copied and the row must stay alive while they are used. The
// four outputs are set together once every check has passed. The number serves the messages alone:
// 7 makes them start with "row 7: ".
extern "C" int machineid_sql_row(const char* row, size_t len, long long number, size_t* line_at, size_t* line_len, size_t* label_at,
                                 size_t* label_len, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        const std::string where = "row " + std::to_string(number) + ": ";
        StoreRowPlaces places;
        std::string error;
        if (!storeRowPlaces(row, len, &places, &error)) return failed(EINVAL, where + error, err, err_size);
        // A row whose line is empty is accepted without parsing, and the caller sees it as a line
        // length of 0. Any other line is parsed just to check it; the parsed result is dropped.
        if (places.lineLength > 0) {
            const ParsedLine line = parseLine(std::string(row + places.lineAt, places.lineLength));
            if (!line.ok) return failed(EINVAL, where + line.error, err, err_size);
        }
        *line_at = places.lineAt;
        *line_len = places.lineLength;
        *label_at = places.labelAt;
        *label_len = places.labelLength;
        return 0;
    });
}

// Fills out with the evidence of one line and refuses a line whose evidence is not known. The pair
// names and the choice of pieces to read both start from this function, so a line refused here is
// refused there with the same message.
extern "C" int machineid_sql_evidence(const char* line, size_t line_len, const char* app_id, size_t app_id_len,
                                      struct machineid_line_evidence* out, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        if (const int error = refusedEmptyAppId(app_id, app_id_len, err, err_size)) return error;
        const std::string text(line, line_len);
        // A byte of 0 is the line's fault, said where it stands, not the end
        // of a shorter line.
        if (text.find('\0') != std::string::npos) {
            // lineEvidence gets the text with its full length, so its message can speak of the
            // byte of 0. The C function further down takes a NUL-terminated string and would see
            // just the part before that byte.
            const LineEvidence ev = lineEvidence(text, appIdOf(app_id, app_id_len));
            return failed(EINVAL, ev.error, err, err_size);
        }
        // The struct carries its own size into the library call, so it is set before the call.
        out->size = sizeof *out;
        // The length is forced to 0 when the app ID is null, so whatever length came with a null
        // pointer is not passed on.
        if (const int rc = machineid_evidence(text.c_str(), app_id, app_id ? app_id_len : 0, out))
            return failed(rc, machineid_error(), err, err_size);
        // Indexed without pieces, an app line would be stored where no
        // match ever finds it.
        if (!out->known)
            return failed(EINVAL,
                          app_id ? "the line is neither a plain line nor an app-specific line of the app ID given"
                                 : "the line is an app-specific line (or not from this tool on Linux): give its app ID",
                          err, err_size);
        return 0;
    });
}

extern "C" const char* machineid_sql_outcome_name(int outcome) { return outcomeName(static_cast<MatchOutcome>(outcome)); }
// Starts from all zeros, so a field not set here, such as the callback's arg, is null or 0. A
// chance bound of 0 stands for none given: engineOptions then leaves the engine's default in
// place.
extern "C" struct machineid_match_options machineid_sql_options(double chance_bound, int (*interrupted)(void* arg)) {
    machineid_match_options o;
    memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.chance_bound = chance_bound;
    o.interrupted = interrupted;
    // A query lists the first candidates: the rest are only counted.
    o.report = MACHINEID_SQL_LISTED_CANDIDATES;
    return o;
}

extern "C" const char* machineid_sql_verdict_name(int verdict) { return verdictName(static_cast<Verdict>(verdict)); }
extern "C" const char* machineid_sql_case_name(int verdict_case) { return caseName(static_cast<VerdictCase>(verdict_case)); }

namespace {

// A copy the caller frees with free().
template <class T>
T* copied(const T* from, size_t n) {
    // The extra byte keeps the request above zero, since malloc(0) may return null. With n at 0
    // this asks for 1 byte, so a null result means out of memory even for an empty list. The bytes
    // are copied raw, so T must be a plain struct or character type.
    T* to = static_cast<T*>(malloc(n * sizeof(T) + 1));
    if (to && n > 0) memcpy(to, from, n * sizeof(T));
    return to;
}

// The candidates a match lists, the first in rank: in a large store of plain
// lines, hundreds share a piece with any line by chance, and a query wants
// the outcome, not all of them.
constexpr size_t kListedCandidates = MACHINEID_SQL_LISTED_CANDIDATES;

// Builds the JSON of a match from candidates that are already in rank order. It indexes without
// checking: m.deciding must not exceed the number of candidates, and a possibly other than
// MACHINEID_NEW needs at least one candidate.
Json matchJson(const machineid_match& m, const std::vector<machineid_match_candidate>& candidates) {
    Json ids = Json::array();
    // The deciding candidates stand first in rank, so with deciding at 2 the hosts are the tags of
    // candidates 0 and 1. The listing limit below does not shorten this array.
    for (size_t i = 0; i < m.deciding; ++i) ids.push(Json::number(candidates[i].tag));
    Json list = Json::array();
    // Stops at the end of the candidates or at the listing limit, whichever comes first. The
    // "judged" count below is taken from the match itself, so it can be larger than the number
    // listed.
    for (size_t i = 0; i < candidates.size() && i < kListedCandidates; ++i) {
        const machineid_match_candidate& c = candidates[i];
        const VerdictCase vc = static_cast<VerdictCase>(c.verdict_case);
        Json j = Json::object();
        j.add("id", Json::number(c.tag))
            .add("verdict", Json::string(verdictName(static_cast<Verdict>(c.verdict))))
            .add("case", vc == VerdictCase::None ? Json::null() : Json::string(caseName(vc)))
            .add("supports", c.supports == MACHINEID_NEW ? Json::null() : Json::string(machineid_sql_outcome_name(c.supports)))
            .add("pieces_shared", Json::number(c.pieces_shared))
            .add("identity_shared", Json::boolean(c.identity_shared))
            .add("family", Json::number(static_cast<long long>(c.family)))
            .add("chance", Json::real(c.chance))
            .add("explained_by_chance", Json::boolean(c.explained_by_chance));
        list.push(std::move(j));
    }
    // The possible host and the chance both come from the first candidate. Without candidates the
    // chance is null, not 0, which would read as a real probability.
    Json j = Json::object();
    j.add("outcome", Json::string(machineid_sql_outcome_name(m.outcome)))
        .add("hosts", std::move(ids))
        .add("possibly", m.possibly == MACHINEID_NEW ? Json::null() : Json::string(machineid_sql_outcome_name(m.possibly)))
        .add("possible_host", m.possibly == MACHINEID_NEW ? Json::null() : Json::number(candidates[0].tag))
        .add("chance", candidates.empty() ? Json::null() : Json::real(candidates[0].chance))
        .add("stored_lines", Json::number(static_cast<long long>(m.stored_lines)))
        .add("judged", Json::number(static_cast<long long>(m.candidates)))
        .add("candidates", std::move(list));
    return j;
}


// The engine's options of the SQL call's: the bound checked, the
// interrupt passed on.
bool engineOptions(const machineid_match_options* given, MatchOptions* options) {
    // Without options the defaults of MatchOptions stand, and that is no error.
    if (!given) return true;
    // 0 means that no bound was given and is not checked. Any other value must pass
    // validChanceBound, and a false return here is what callers report with kBadBound.
    if (given->chance_bound != 0) {
        if (!validChanceBound(given->chance_bound)) return false;
        options->chanceBound = given->chance_bound;
    }
    if (given->interrupted) {
        // Bridges the C callback, which returns an int, to the engine's, which returns a bool. Its
        // arg is the whole options struct, because it needs both the caller's function and the
        // caller's own arg.
        options->interrupted = [](void* arg) {
            const machineid_match_options* o = static_cast<const machineid_match_options*>(arg);
            return o->interrupted(o->arg) != 0;
        };
        // The engine keeps a pointer to the caller's struct, so that struct must outlive the
        // MatchOptions. The const is cast away just to fit the void pointer; the callback casts it
        // back and writes nothing.
        options->arg = const_cast<machineid_match_options*>(given);
    }
    return true;
}

const char kBadBound[] = "the chance bound is not strictly between 0 and 1";

// The counts of rows of an SQL call, none negative.
int pieceCounts(const long long* piece_rows, size_t pieces, std::vector<size_t>* rows, char* err, size_t err_size) {
    // A null array leaves rows empty and succeeds. The sign is checked before the cast, since -1
    // as a size_t would become the largest count there is. Messages number pieces from 1, so index
    // 0 is "piece 1".
    for (size_t k = 0; piece_rows && k < pieces; ++k) {
        if (piece_rows[k] < 0) return failed(EINVAL, "the count of rows of piece " + std::to_string(k + 1) + " is negative", err, err_size);
        rows->push_back(static_cast<size_t>(piece_rows[k]));
    }
    return 0;
}

}  // namespace

// Names each unordered pair of the line's pieces once: n pieces give n * (n - 1) / 2 names, so 4
// pieces give 6 and a single piece gives none.
extern "C" int machineid_sql_evidence_pairs(const char* line, size_t line_len, const char* app_id, size_t app_id_len,
                                            struct machineid_sql_pairs* out, char* err, size_t err_size) {
    machineid_line_evidence ev;
    if (const int rc = machineid_sql_evidence(line, line_len, app_id, app_id_len, &ev, err, err_size)) return rc;
    out->count = 0;
    for (int a = 0; a < ev.count; ++a)
        for (int b = a + 1; b < ev.count; ++b) {
            // The smaller name goes first, so a pair has one spelling whatever order the pieces
            // come in: "b" and "a" give "a+b", as "a" and "b" do. Stored and looked-up names would
            // not meet otherwise.
            const bool inOrder = strcmp(ev.pieces[a], ev.pieces[b]) < 0;
            snprintf(out->names[out->count++], sizeof out->names[0], "%s+%s", inOrder ? ev.pieces[a] : ev.pieces[b],
                     inOrder ? ev.pieces[b] : ev.pieces[a]);
        }
    return 0;
}

// Narrows the pieces of a presented line to those worth reading from the store. It first fills out
// with all the evidence, then asks the engine for a mask over those pieces and drops the ones not
// chosen.
extern "C" int machineid_sql_pieces_to_read(const char* presented, size_t presented_len, const long long* piece_rows, size_t pieces,
                                            const char* const* pair_lines, const size_t* pair_lens, size_t pair_count,
                                            long long stored_lines, const char* app_id, size_t app_id_len,
                                            const struct machineid_match_options* options, struct machineid_line_evidence* out, char* err,
                                            size_t err_size) {
    // This stands outside guarded because the called function has its own guard. It must come
    // first, as the loop at the end filters what it leaves in out.
    if (const int rc = machineid_sql_evidence(presented, presented_len, app_id, app_id_len, out, err, err_size)) return rc;
    return guarded(err, err_size, [&] {
        if (stored_lines < 0) return failed(EINVAL, "the number of stored lines is negative", err, err_size);
        std::vector<size_t> rows;
        if (const int error = pieceCounts(piece_rows, pieces, &rows, err, err_size)) return error;
        // NUL-terminated, a line that holds a byte of 0 refused.
        std::vector<std::string> pairs;
        std::vector<const char*> pairTexts;
        for (size_t i = 0; i < pair_count; ++i) {
            pairs.emplace_back(pair_lines[i], pair_lens[i]);
            if (pairs.back().find('\0') != std::string::npos)
                return failed(EINVAL, "the stored line " + std::to_string(i + 1) + " that shares two pieces holds a byte of 0", err, err_size);
        }
        // The pointers are taken in a second loop, once pairs has stopped growing. A vector that
        // grows moves its strings, and the c_str() of a short string can then point into freed
        // memory.
        for (const std::string& p : pairs) pairTexts.push_back(p.c_str());
        unsigned mask = 0;
        const std::string line(presented, presented_len);
        if (const int rc = machineid_pieces_to_read(line.c_str(), rows.data(), rows.size(), pairTexts.data(), pairTexts.size(),
                                                    static_cast<size_t>(stored_lines), app_id, app_id ? app_id_len : 0, options, &mask))
            return failed(rc, machineid_error(), err, err_size);
        int kept = 0;
        // Bit k of the mask stands for piece k, and the chosen ones are moved to the front in
        // their old order. With 3 pieces and a mask of binary 101, piece 0 stays, piece 2 moves to
        // slot 1 and the count becomes 2. The write position is at most k, so no unread piece is
        // overwritten.
        for (int k = 0; k < out->count; ++k)
            if ((mask >> k) & 1u) memmove(out->pieces[kept++], out->pieces[k], sizeof out->pieces[k]);
        out->count = kept;
        return 0;
    });
}

// Matches a presented line against the stored lines given and hands back the outcome, the ranked
// candidates and, when json is not null, the same as text. On success the caller frees *ranked and
// *json with free(); after an error it owns neither.
extern "C" int machineid_sql_match(const char* presented, size_t presented_len, const char* const* lines, const size_t* line_lens,
                                   const long long* ids, size_t count, const long long* piece_rows, size_t pieces, long long stored_lines,
                                   const char* app_id, size_t app_id_len,
                                   const struct machineid_match_options* options, struct machineid_match* out,
                                   struct machineid_match_candidate** ranked, char** json, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        if (const int error = refusedEmptyAppId(app_id, app_id_len, err, err_size)) return error;
        if (stored_lines < 0) return failed(EINVAL, "the number of stored lines is negative", err, err_size);
        const std::string line(presented, presented_len);
        if (line.find('\0') != std::string::npos) return failed(EINVAL, "the presented line holds a byte of 0", err, err_size);
        // Lengths are optional. Given, they reveal a byte of 0 that would silently shorten a
        // stored line; without them the lines are taken as NUL-terminated and there is nothing to
        // check. The message names the line by its ID, not by its position.
        for (size_t i = 0; line_lens && i < count; ++i)
            if (memchr(lines[i], 0, line_lens[i]))
                return failed(EINVAL, "the stored line tagged " + std::to_string(ids[i]) + ": " + parseLine(std::string(lines[i], line_lens[i])).error,
                              err, err_size);
        // There is room for every stored line given, so the candidate buffer cannot be what limits
        // the result.
        std::vector<machineid_match_candidate> candidates(count);
        out->size = sizeof *out;
        // Filled just to check the bound and report it with this file's own message; the matching
        // call receives the caller's options as they came.
        MatchOptions checked;
        if (!engineOptions(options, &checked)) return failed(EINVAL, kBadBound, err, err_size);
        std::vector<size_t> rows;
        if (const int error = pieceCounts(piece_rows, pieces, &rows, err, err_size)) return error;
        // A null piece_rows stays null here, so having no counts remains distinct from having an
        // empty list of them.
        if (const int rc = machineid_match_indexed(line.c_str(), lines, ids, count, piece_rows ? rows.data() : nullptr, pieces,
                                                   static_cast<size_t>(stored_lines), app_id, app_id ? app_id_len : 0, options, out,
                                                   candidates.data(), count))
            return failed(rc, machineid_error(), err, err_size);
        // Cuts the list to the entries the call has filled in, so neither the copy nor the JSON
        // shows unused ones.
        candidates.resize(out->written);
        *ranked = copied(candidates.data(), candidates.size());
        if (json) {
            const std::string text = matchJson(*out, candidates).write(false);
            *json = copied(text.c_str(), text.size() + 1);
        }
        // Both copies are made before either is checked, so one test covers both and whichever
        // succeeded is released. free() does nothing with a null pointer.
        if (!*ranked || (json && !*json)) {
            free(*ranked);
            if (json) free(*json);
            return failed(ENOMEM, strerror(ENOMEM), err, err_size);
        }
        return 0;
    });
}

// Gives the JSON of a match against no stored lines through the same writer as a real one, so both
// have the same keys: the outcome of MACHINEID_NEW, empty lists, counts of 0 and a null chance.
extern "C" int machineid_sql_empty_match_json(char** json, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        machineid_match none;
        memset(&none, 0, sizeof none);
        none.size = sizeof none;
        // possibly must be MACHINEID_NEW as well: with any other value matchJson would read the
        // first candidate of an empty list.
        none.outcome = none.possibly = MACHINEID_NEW;
        const std::string text = matchJson(none, {}).write(false);
        *json = copied(text.c_str(), text.size() + 1);
        return *json ? 0 : failed(ENOMEM, strerror(ENOMEM), err, err_size);
    });
}

// State kept between the calls of one reconciliation: made by the new function, fed one line at a
// time by add, read by rows or json, and released by free. Reading takes it as const and leaves
// the index as it was.
struct machineid_sql_reconcile {
    explicit machineid_sql_reconcile(const std::string& appId) : index(appId) {}
    LineIndex index;
};

extern "C" int machineid_sql_reconcile_new(const char* app_id, size_t app_id_len, struct machineid_sql_reconcile** out, char* err,
                                           size_t err_size) {
    return guarded(err, err_size, [&] {
        if (const int error = refusedEmptyAppId(app_id, app_id_len, err, err_size)) return error;
        const std::string appId = appIdOf(app_id, app_id_len);
        // The app ID is empty here just when none was given, as an empty one has been refused
        // above, so the check is skipped for that case alone.
        if (!appId.empty() && !appIdProblem(appId).empty()) return failed(EINVAL, appIdProblem(appId), err, err_size);
        *out = new machineid_sql_reconcile(appId);
        return 0;
    });
}

extern "C" int machineid_sql_reconcile_add(struct machineid_sql_reconcile* r, long long id, const char* line, size_t line_len, char* err,
                                           size_t err_size) {
    return guarded(err, err_size, [&] {
        // The ID is stored as the line's tag, which is how the result rows later name it. It also
        // goes into the message, so a bad line can be found among many.
        std::string error;
        if (r->index.add(std::string(line, line_len), id, &error)) return 0;
        return failed(EINVAL, "the line of id " + std::to_string(id) + ": " + error, err, err_size);
    });
}

// Reconciles the lines added so far and returns the rows that belong with some other row; lines
// that stand alone are left out. The caller frees the array with free(). When nothing is related
// the count is 0 and *out is still not null.
extern "C" int machineid_sql_reconcile_rows(const struct machineid_sql_reconcile* r, const struct machineid_match_options* options,
                                            struct machineid_sql_reconciled_row** out, size_t* count, char* err, size_t err_size) {
    return guarded(err, err_size, [&] {
        MatchOptions o;
        if (!engineOptions(options, &o)) return failed(EINVAL, kBadBound, err, err_size);
        // The host, duplicate and family fields of the result are positions in the index, not the
        // caller's IDs. The group sizes are looked up by position, and tag() turns a position into
        // an ID for the output.
        const Reconciliation rec = reconcile(r->index, o);
        // Which rows are part of something: a host of several rows, a
        // family of several hosts.
        const GroupSizes sizes = groupSizes(rec);
        std::vector<machineid_sql_reconciled_row> rows;
        for (size_t i = 0; i < rec.lines.size(); ++i) {
            // Asks about an interrupt at row 0 and then every 65536 rows, so a long result can be
            // cancelled without a callback for each row.
            if ((i & 0xFFFF) == 0) o.checkInterrupt();
            const ReconciledLine& line = rec.lines[i];
            // A family counts when it spans more than one host. Several rows of a single host do
            // not make one: 3 rows of one host give a family size of 1, and both flags stay false.
            const bool clone = sizes.cloneHosts[line.cloneFamily] > 1, reimage = sizes.reimageHosts[line.reimageFamily] > 1;
            // A line that is its own duplicateOf is no duplicate. The row is skipped when that
            // holds, its host has a single row and both families have one host; any one tie is
            // enough to keep it.
            if (sizes.hostRows[line.host] < 2 && line.duplicateOf == i && !clone && !reimage) continue;
            // The ID fields are filled whatever the flags say, so a reader must look at the has_
            // flag first: for a row that is no duplicate, duplicate_of is its own ID.
            machineid_sql_reconciled_row row;
            row.id = r->index.tag(i);
            row.host = r->index.tag(line.host);
            row.has_duplicate_of = line.duplicateOf != i;
            row.duplicate_of = r->index.tag(line.duplicateOf);
            row.has_clone_family = clone;
            row.clone_family = r->index.tag(line.cloneFamily);
            row.has_reimage_family = reimage;
            row.reimage_family = r->index.tag(line.reimageFamily);
            row.host_chance = line.hostChance;
            row.clone_chance = line.cloneChance;
            row.reimage_chance = line.reimageChance;
            rows.push_back(row);
        }
        *out = copied(rows.data(), rows.size());
        *count = rows.size();
        return *out ? 0 : failed(ENOMEM, strerror(ENOMEM), err, err_size);
    });
}

// Writes the rows of machineid_sql_reconcile_rows as a JSON array, with null wherever a has_ flag
// is off. With no related rows the text is an empty array.
extern "C" int machineid_sql_reconcile_json(const struct machineid_sql_reconcile* r, const struct machineid_match_options* options,
                                            char** json, char* err, size_t err_size) {
    machineid_sql_reconciled_row* rows = nullptr;
    size_t count = 0;
    // On an error rows is still null, so there is nothing to free before returning.
    if (const int rc = machineid_sql_reconcile_rows(r, options, &rows, &count, err, err_size)) return rc;
    const int rc = guarded(err, err_size, [&] {
        Json list = Json::array();
        for (size_t i = 0; i < count; ++i) {
            const machineid_sql_reconciled_row& row = rows[i];
            list.push(Json::object()
                          .add("id", Json::number(row.id))
                          .add("host", Json::number(row.host))
                          .add("duplicate_of", row.has_duplicate_of ? Json::number(row.duplicate_of) : Json::null())
                          .add("clone_family", row.has_clone_family ? Json::number(row.clone_family) : Json::null())
                          .add("reimage_family", row.has_reimage_family ? Json::number(row.reimage_family) : Json::null())
                          .add("host_chance", Json::real(row.host_chance))
                          .add("clone_chance", Json::real(row.clone_chance))
                          .add("reimage_chance", Json::real(row.reimage_chance)));
        }
        const std::string text = list.write(false);
        *json = copied(text.c_str(), text.size() + 1);
        return *json ? 0 : failed(ENOMEM, strerror(ENOMEM), err, err_size);
    });
    // Freed outside the guarded body, so the rows are released on success, on a failed copy and
    // after an exception alike.
    free(rows);
    return rc;
}

// Matches the new in machineid_sql_reconcile_new, so such a handle must not go to free(). A null
// handle is accepted and does nothing.
extern "C" void machineid_sql_reconcile_free(struct machineid_sql_reconcile* r) { delete r; }
