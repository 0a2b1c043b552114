// The C interface of libmachineid.so.1: the plain and the app-specific line
// into a caller's buffer, the comparison, the rules and the evidence, with
// an errno value and a message for every failure.
#include "machineid/machineid_c.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>

#include "brief_match.h"
#include "line_assembly.h"
#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "machineid/line_evidence.h"
#include "machineid/line_match.h"
#include "machineid/line_reconcile.h"
#include "machineid/store_row.h"
#include "machineid/line_shape.h"
#include "machineid/store_enrolment.h"

using namespace machineid;

// writeHostLine() copies MACHINEID_LINE_SIZE bytes straight out of a std::string of kLineChars
// characters, so the two may differ by the NUL only; with a larger C size that copy would read
// past the string.
static_assert(MACHINEID_LINE_SIZE == kLineChars + 1, "the C buffer holds a line and its NUL");
// machineid_compare() hands each group's class over by a plain cast to int, so a renumbered
// enumerator would silently change what C callers read. The build stops here instead.
static_assert(static_cast<int>(GroupClass::RemovedOrPushedOut) == MACHINEID_REMOVED_OR_PUSHED_OUT &&
                  static_cast<int>(GroupClass::Kept) == MACHINEID_KEPT && static_cast<int>(GroupClass::Empty) == MACHINEID_EMPTY,
              "the C classes are the C++ ones");
// Outcomes also cross by a cast, in matchOut() and in the enrolment results. The bound is compared
// as well, so that the default C callers see in the header is the one the engine uses.
static_assert(static_cast<int>(MatchOutcome::Known) == MACHINEID_KNOWN && static_cast<int>(MatchOutcome::CloneOf) == MACHINEID_CLONE_OF &&
                  static_cast<int>(MatchOutcome::New) == MACHINEID_NEW && kChanceBound == MACHINEID_CHANCE_BOUND,
              "the C outcomes are the C++ ones");
static_assert(static_cast<int>(EnrolAction::NewHost) == MACHINEID_ENROLLED_NEW_HOST && static_cast<int>(EnrolAction::HostRow) == MACHINEID_ENROLLED_HOST_ROW &&
                  static_cast<int>(EnrolAction::Unchanged) == MACHINEID_UNCHANGED && static_cast<int>(EnrolAction::NotEnrolled) == MACHINEID_NOT_ENROLLED,
              "the C interface numbers the actions as the library does");
// Verdicts and their cases leave as plain ints too, through machineid_compare() and the fill() of
// both candidate views. A new one has to get the same number in the C header and in the C++ enum.
static_assert(static_cast<int>(Verdict::Uncertain) == MACHINEID_UNCERTAIN &&
                  static_cast<int>(VerdictCase::NotComparable) == MACHINEID_CASE_NOT_COMPARABLE &&
                  static_cast<int>(VerdictCase::NoIdentityAdaptersKept) == MACHINEID_CASE_NO_IDENTITY_ADAPTERS_KEPT,
              "the C verdicts are the C++ ones");

namespace {

// The message of this thread's last failed call; a fixed buffer, so that
// saying why never needs memory.
thread_local char t_error[512];

// Returns the error it is given, so that a caller can record the message and leave in one
// statement. The message goes through "%s" because it may hold a percent sign, for instance from a
// path, and snprintf cuts it at 511 characters and its NUL.
int failed(int error, const char* message) {
    snprintf(t_error, sizeof t_error, "%s", message);
    return error;
}

// The text is copied into the thread's buffer before this returns, so a temporary string is fine
// as the message.
int failed(int error, const std::string& message) { return failed(error, message.c_str()); }

// The errno of each kind of failure: EAGAIN asks for the lines of every
// piece, EINVAL is a caller's argument; a system failure keeps its own.
int errnoOf(FailureKind kind, int error) {
    // No default label, so that a compiler can warn when a new FailureKind is not handled. The
    // calls in this file that match or pick pieces pass 0 as the error, so there a System failure
    // becomes EIO.
    switch (kind) {
        case FailureKind::None: return 0;
        case FailureKind::Malformed:
        case FailureKind::AppIdNeeded: return EINVAL;
        case FailureKind::ReadEveryPiece: return EAGAIN;
        case FailureKind::System: return error ? error : EIO;
    }
    // Reached only for a value that is none of the enumerators; the result still has to be
    // non-zero, because 0 means success to the caller.
    return EIO;
}

// Runs a call of the C interface: no exception leaves it, and an
// allocation that failed is ENOMEM.
template <class Call>
int guarded(Call call) {
    // The body returns 0 or an errno value, which is passed on as it is. The handlers go from the
    // specific to the general: bad_alloc and Interrupted need their own errno, and the catch-all
    // must come last to keep any other exception from crossing into C code.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        // Reporting works even with no memory left, since failed() writes into a fixed buffer and
        // takes a plain C string here.
        return failed(ENOMEM, strerror(ENOMEM));
    } catch (const Interrupted&) {
        // The way out of a long match: the caller's callback asks for the stop, the engine unwinds
        // with Interrupted, and the destructors on the way free what was gathered.
        return failed(ECANCELED, "interrupted by the caller");
    } catch (...) {
        return failed(EIO, strerror(EIO));
    }
}

// The app ID of a call: none when len is 0.
bool appIdOf(const void* app_id, size_t len, std::string* appId) {
    // A null pointer is fine with length 0, which means no app ID. With any other length it is the
    // caller's mistake, and false lets the caller of this function choose the message.
    if (len > 0 && !app_id) return false;
    *appId = len > 0 ? std::string(static_cast<const char*>(app_id), len) : std::string();
    return true;
}

const char kNullAppId[] = "a null app ID with a length that is not 0";

// This host's line, the plain one without an app ID, its identity files
// below root when one is given, copied out.
int writeHostLine(const void* app_id, size_t len, char* out, const char* root = nullptr) {
    // Checked before any work, so a bad call reads nothing from the host. On every failure below,
    // the caller's buffer stays as it was, because the copy is the last step.
    if (!out) return failed(EINVAL, "a null buffer for the line");
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, len, &appId)) return failed(EINVAL, kNullAppId);
        SourceFailure failure;
        const std::string line = readHostLine(appId, &failure, root);
        // For EINVAL the step is already the whole message; for a system error the text of the
        // errno value is added after the step, in the form "step: reason".
        if (failure) {
            return failed(failure.error, failure.error == EINVAL ? failure.step : failure.step + ": " + strerror(failure.error));
        }
        // Guards the copy that follows, which takes a fixed number of bytes whatever the length of
        // the string. A line of any other length without a recorded failure is reported as lack of
        // memory.
        if (line.size() != kLineChars) return failed(ENOMEM, strerror(ENOMEM));
        memcpy(out, line.c_str(), MACHINEID_LINE_SIZE);
        return 0;
    });
}

// The comparison of a call, or an errno value with its message.
int comparison(const char* first, const char* second, const void* app_id, size_t app_id_len, LineComparison* c) {
    // Runs inside guarded(), since it builds strings that may throw. It records the message
    // itself, so its callers only pass a non-zero result on.
    if (!first || !second) return failed(EINVAL, "a null line");
    std::string appId;
    if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
    *c = compareLines(first, second, appId);
    return c->ok ? 0 : failed(EINVAL, c->error);
}

// Copies a struct of the library out, as many bytes as the caller's holds,
// its size kept.
template <class T>
void copyOut(const T& from, T* to) {
    // Lets callers built with a shorter or a longer struct work: only the bytes both sides have
    // are written, and a longer caller's tail is left alone. Both structs must begin with their
    // size_t size. A size below sizeof(size_t) would make the subtraction on the next line wrap
    // around, so each entry point refuses it first.
    const size_t n = std::min(to->size, sizeof from);
    memcpy(reinterpret_cast<char*>(to) + sizeof(size_t), reinterpret_cast<const char*>(&from) + sizeof(size_t), n - sizeof(size_t));
}

// The candidates of a match as matchOut() reads them: a MatchResult's own,
// or those in brief of a held index, their rows walked there.
struct FullCandidates {
    // Only a reference, so the view must not outlive the result it reads. matchOut() needs the
    // same four members from each view: size(), supports(), forRows() and fill().
    const MatchResult& m;
    size_t size() const { return m.candidates.size(); }
    MatchOutcome supports(size_t i) const { return m.candidates[i].supports; }
    template <class F>
    void forRows(size_t i, F f) const {
        for (int64_t tag : m.candidates[i].rows) f(tag);
    }
    // Sets every field but the tag, which put() in matchOut() writes, because one candidate may
    // stand for many stored rows with the same text.
    void fill(size_t i, machineid_match_candidate& to) const {
        const MatchCandidate& c = m.candidates[i];
        to.verdict = static_cast<int>(c.comparison.verdict);
        to.verdict_case = static_cast<int>(c.comparison.verdictCase);
        to.supports = static_cast<int>(c.supports);
        to.identity_shared = c.comparison.identityShared;
        to.pieces_shared = c.comparison.piecesShared();
        to.family = c.family;
        to.chance = c.chance;
        to.explained_by_chance = c.byChance();
    }
};

// The view for a held store. A brief candidate carries a place in the piece store instead of a
// list of rows, so both the vector and the store's index have to stay unchanged while matchOut()
// runs.
struct BriefCandidates {
    const std::vector<BriefCandidate>& candidates;
    const PieceStore& pieces;
    size_t size() const { return candidates.size(); }
    MatchOutcome supports(size_t i) const { return candidates[i].supports; }
    template <class F>
    void forRows(size_t i, F f) const {
        // The piece store knows rows by their number; each is turned into the caller's tag here,
        // so that matchOut() sees tags from either view.
        pieces.forRowsFrom(candidates[i].place, [&](uint32_t row) { f(pieces.tag(row)); });
    }
    void fill(size_t i, machineid_match_candidate& to) const {
        const BriefCandidate& c = candidates[i];
        to.verdict = static_cast<int>(c.verdict);
        to.verdict_case = static_cast<int>(c.verdictCase);
        to.supports = static_cast<int>(c.supports);
        to.identity_shared = c.identityShared;
        to.pieces_shared = c.piecesShared();
        to.family = c.family;
        to.chance = c.chance;
        to.explained_by_chance = c.explained;
    }
};

// The outcome and the first candidates of a match, copied out: a
// candidate a stored line, each text's rows the newest first, and a known
// host's rows all the newest first.
template <class Candidates>
int matchOut(const MatchResult& m, const Candidates& cs, machineid_match* out, machineid_match_candidate* candidates, size_t capacity) {
    // A failed match leaves the caller's struct and candidates untouched. ReadEveryPiece becomes
    // EAGAIN here, which tells the caller to come again with the lines of every piece.
    if (!m.ok) return failed(errnoOf(m.errorKind, 0), m.error);
    // The result is built in full in a local struct and cut to the caller's size at the end by
    // copyOut(). Zeroing it first gives defined values to fields not set below and to the padding,
    // which is copied too.
    machineid_match r;
    memset(&r, 0, sizeof r);
    r.size = out->size;
    r.outcome = static_cast<int>(m.outcome);
    r.identifies_nothing = m.identifiesNothing;
    r.possibly = static_cast<int>(m.possible ? cs.supports(0) : MatchOutcome::New);
    r.stored_lines = m.storedLines;
    r.candidates = m.candidateRows;
    r.hosts = m.hosts;
    r.chance_bound = m.chanceBound;
    size_t written = 0;
    // Rows past the capacity are dropped without an error, so the loops need not test before each
    // call. With capacity 0 the candidates pointer is never used and may be null.
    auto put = [&](size_t i, int64_t tag) {
        if (written >= capacity) return;
        machineid_match_candidate& to = candidates[written++];
        to.tag = tag;
        cs.fill(i, to);
    };
    size_t first = 0;
    if (m.outcome == MatchOutcome::Known) {
        // The deciding rows of the host, the newest first, each with its
        // text's candidate: the host's rows, in their order, that are a
        // deciding candidate's (found by tag, once each: a host stored a
        // million times has a million).
        std::unordered_map<int64_t, size_t> candidateOf;
        // Maps each deciding row's tag to its candidate, so the host's rows can be walked once in
        // their own order. emplace keeps the first entry, so a tag found under two candidates
        // belongs to the earlier one.
        for (size_t i = 0; i < m.decidingCount; ++i) cs.forRows(i, [&](int64_t tag) { candidateOf.emplace(tag, i); });
        // Goes through all the host's rows even when the array is full, because each deciding row
        // is counted though put() may drop it. With 5 deciding rows and a capacity of 2, deciding
        // is 5 and written is 2.
        for (int64_t tag : m.hostRows) {
            const auto found = candidateOf.find(tag);
            if (found == candidateOf.end()) continue;
            put(found->second, tag);
            ++r.deciding;
        }
        // The deciding candidates have had their rows written above; starting after them keeps the
        // rows from appearing twice.
        first = m.decidingCount;
    }
    std::vector<int64_t> rows;
    // For any outcome but Known this starts at candidate 0. It stops as soon as the array is full,
    // so rows of later candidates are not even gathered.
    for (size_t i = first; i < cs.size() && written < capacity; ++i) {
        rows.clear();
        cs.forRows(i, [&](int64_t tag) { rows.push_back(tag); });
        // forRows() can only go one way, so the tags are collected and written backwards. Tags met
        // as 3, 7, 9 come out as 9, 7, 3, and with room for two more only 9 and 7 are written.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) put(i, *it);
        if (i < m.decidingCount) r.deciding += rows.size();
    }
    r.written = written;
    copyOut(r, out);
    return 0;
}

// The view is a temporary that lives until the call returns, which is as long as it is needed.
int matchOut(const MatchResult& m, machineid_match* out, machineid_match_candidate* candidates, size_t capacity) {
    return matchOut(m, FullCandidates{m}, out, candidates, capacity);
}

// The engine's options of a call's, or false for a malformed one.
bool optionsOf(const machineid_match_options* given, MatchOptions* options) {
    options->comparisons = MatchOptions::Comparisons::Verdict;  // a candidate's struct holds its verdict and the counts shared
    // Null options are valid and leave the engine's defaults, apart from the kind of comparison
    // set above.
    if (!given) return true;
    // The chance bound is read below without a has() test, so a struct too short for its size and
    // one double is refused here.
    if (given->size < sizeof(size_t) + sizeof(double)) return false;
    machineid_match_options o;
    // Fields beyond the caller's size stay 0, and 0 means "keep the default" for each number
    // below. A caller with a shorter struct therefore gets the defaults for what it does not know
    // of.
    memset(&o, 0, sizeof o);
    memcpy(&o, given, std::min(given->size, sizeof o));
    if (o.chance_bound != 0) {
        if (!validChanceBound(o.chance_bound)) return false;
        options->chanceBound = o.chance_bound;
    }
    // Each field read only from callers whose struct has it.
    auto has = [&](size_t offset, size_t size) { return given->size >= offset + size; };
    if (has(offsetof(machineid_match_options, report), sizeof o.report) && o.report != 0) options->report = o.report;
    // One test on adapter_pieces covers both counts, so they are taken from a caller only as a
    // pair. Either may still be 0 to keep its default.
    if (has(offsetof(machineid_match_options, adapter_pieces), sizeof o.adapter_pieces)) {
        if (o.identity_pieces != 0) options->identityPieces = o.identity_pieces;
        if (o.adapter_pieces != 0) options->adapterPieces = o.adapter_pieces;
    }
    // The test is on arg, since the callback is of use only together with it. Only when it holds
    // may given->interrupted be read from the caller's own struct.
    if (has(offsetof(machineid_match_options, arg), sizeof o.arg) && given->interrupted) {
        // The engine's callback takes a single pointer, so that pointer is the caller's whole
        // options struct, from which the lambda takes both the function and its argument. A result
        // other than 0 asks for the stop.
        options->interrupted = [](void* arg) { return static_cast<const machineid_match_options*>(arg)->interrupted(
                                                       static_cast<const machineid_match_options*>(arg)->arg) != 0; };
        // The struct is referred to, not copied, so it has to live until the match is over; the
        // entry points use the options only within the call. The const is cast away just to fit
        // the void pointer, and the lambda puts it back.
        options->arg = const_cast<machineid_match_options*>(given);
    }
    return true;
}

const char kBadOptions[] = "the options' size is too small, or the chance bound is not strictly between 0 and 1";

// The lower limit on the size is what copyOut() relies on for its subtraction. A null array is
// accepted for capacity 0, when a caller wants the outcome and the counts only.
bool matchArguments(const machineid_match* out, const machineid_match_candidate* candidates, size_t capacity) {
    return out && out->size >= sizeof(size_t) && (candidates || capacity == 0);
}

const char kNoMatchStruct[] = "no struct machineid_match, or its size is too small, or no candidates for a capacity that is not 0";

}  // namespace

// The store of the C interface: an index of stored lines.
struct machineid_store {
    // The index is created with the store's app ID, which is why adding and matching on a store
    // take no app ID of their own.
    LineIndex index;
};

extern "C" int machineid_line(char out[MACHINEID_LINE_SIZE]) { return writeHostLine(nullptr, 0, out); }

extern "C" int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]) {
    // An empty app ID has to be refused here, because writeHostLine() takes length 0 as a request
    // for the plain line and would return that with no error.
    if (!app_id || len == 0) return failed(EINVAL, "the app ID is empty");
    return writeHostLine(app_id, len, out);
}

extern "C" int machineid_line_at(const char* root, char out[MACHINEID_LINE_SIZE]) {
    // A null root means "no root given" to writeHostLine(), so without this test the call would
    // quietly read the running host's own files.
    if (!root) return failed(EINVAL, "a null root");
    return writeHostLine(nullptr, 0, out, root);
}

extern "C" int machineid_app_line_at(const char* root, const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]) {
    if (!root) return failed(EINVAL, "a null root");
    if (!app_id || len == 0) return failed(EINVAL, "the app ID is empty");
    return writeHostLine(app_id, len, out, root);
}

extern "C" int machineid_compare(const char* first, const char* second, const void* app_id, size_t app_id_len,
                                 struct machineid_comparison* out) {
    if (!out || out->size < sizeof(size_t)) return failed(EINVAL, "no struct machineid_comparison, or its size is too small");
    return guarded([&] {
        LineComparison c;
        // The message is already recorded by comparison(), and the caller's struct has not been
        // written yet.
        if (const int error = comparison(first, second, app_id, app_id_len, &c)) return error;
        machineid_comparison r;
        memset(&r, 0, sizeof r);
        r.size = out->size;
        r.verdict = static_cast<int>(c.verdict);
        r.verdict_case = static_cast<int>(c.verdictCase);
        r.equal = c.equal;
        r.by_position = c.byPosition;
        r.identity_equal = c.identityEqual;
        r.adapters_in_first = c.adaptersInFirst;
        r.adapters_present = c.adaptersPresent;
        r.evidence_known = c.evidenceKnown;
        r.identity_shared = c.identityShared;
        r.pieces_shared = c.piecesShared();
        for (int side = 0; side < 2; ++side) {
            // The evidence is read only when it is known; otherwise the counts here and the flags
            // below are 0, and evidence_known tells that apart from a line with no pieces.
            r.pieces[side] = c.evidenceKnown ? c.evidence[side].pieces() : 0;
            for (int k = 0; k < kSlotCount; ++k) {
                r.classes[side][k] = static_cast<int>(c.groups[side][k].cls);
                r.places[side][k] = c.groups[side][k].place;
                r.evidence[side][k] = c.evidenceKnown && c.evidence[side].standsForSource[k];
                r.shared[side][k] = c.shared[side][k];
            }
        }
        copyOut(r, out);
        return 0;
    });
}

extern "C" int machineid_accepts(const char* first, const char* second, const void* app_id, size_t app_id_len, const char* rule,
                                 int* holds) {
    if (!rule || !holds) return failed(EINVAL, "a null rule or result");
    return guarded([&] {
        AcceptRule parsed;
        std::string why;
        // The rule is parsed before the lines are looked at, so a bad rule is reported even when
        // the lines are bad too. The result is written only on success, and a rule that does not
        // hold is still a success.
        if (!parseAcceptRule(rule, &parsed, &why)) return failed(EINVAL, why);
        LineComparison c;
        if (const int error = comparison(first, second, app_id, app_id_len, &c)) return error;
        *holds = ruleHolds(c, parsed) ? 1 : 0;
        return 0;
    });
}

extern "C" int machineid_evidence(const char* line, const void* app_id, size_t app_id_len, struct machineid_line_evidence* out) {
    if (!out || out->size < sizeof(size_t)) return failed(EINVAL, "no struct machineid_line_evidence, or its size is too small");
    if (!line) return failed(EINVAL, "a null line");
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        const LineEvidence ev = lineEvidence(line, appId);
        // A malformed line is an error, while evidence that is not known is a result: the call
        // succeeds and known is 0.
        if (!ev.ok) return failed(EINVAL, ev.error);
        machineid_line_evidence r;
        memset(&r, 0, sizeof r);
        r.size = out->size;
        r.known = ev.known;
        r.count = ev.pieces();
        r.identifies_nothing = ev.identifiesNothing();
        for (int k = 0; k < kSlotCount; ++k) r.groups[k] = ev.standsForSource[k];
        const std::vector<std::string> names = ev.pieceNames();
        // snprintf cuts a name to its field and always ends it with a NUL.
        for (size_t i = 0; i < names.size(); ++i) snprintf(r.pieces[i], sizeof r.pieces[i], "%s", names[i].c_str());
        copyOut(r, out);
        return 0;
    });
}

// The pointer is to the calling thread's own buffer, which that thread's next failure overwrites.
// A call that succeeds does not clear it, so the text has a meaning only right after a failure, on
// the same thread.
extern "C" const char* machineid_error(void) { return t_error; }

extern "C" int machineid_store_new(const void* app_id, size_t app_id_len, struct machineid_store** out) {
    if (!out) return failed(EINVAL, "a null pointer for the store");
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        // An empty app ID is not checked, since it stands for a store of plain lines.
        if (!appId.empty()) {
            const std::string problem = appIdProblem(appId);
            if (!problem.empty()) return failed(EINVAL, problem);
        }
        *out = new machineid_store{LineIndex(appId)};
        return 0;
    });
}

// Deleting a null pointer does nothing, so a null store is accepted.
extern "C" void machineid_store_free(struct machineid_store* store) { delete store; }

extern "C" int machineid_store_add(struct machineid_store* store, const char* line, long long tag) {
    if (!store || !line) return failed(EINVAL, "a null store or line");
    return guarded([&] {
        std::string error;
        return store->index.add(line, tag, &error) ? 0 : failed(EINVAL, error);
    });
}

extern "C" int machineid_store_row(const char* row, size_t len, struct machineid_store_row* out) {
    if (!out || (!row && len > 0)) return failed(EINVAL, "a null row or out");
    return guarded([&] {
        StoreRowPlaces places;
        std::string error;
        // A null row with length 0 is read as an empty one. The places found are offsets into the
        // caller's row, so nothing is allocated for the caller to free; the line is parsed only
        // when it is not empty.
        if (!storeRowPlaces(row ? row : "", len, &places, &error)) return failed(EINVAL, error);
        *out = {places.lineAt, places.lineLength, places.labelAt, places.labelLength,
                places.lineLength > 0 && parseLine(std::string(row + places.lineAt, places.lineLength)).ok};
        return 0;
    });
}

// The note lives in the handle because C callers get a bare pointer into it: it lasts until the
// next enrolment changes it or the handle is freed.
struct machineid_store_file {
    StoreFile file;
    std::string note;
};

extern "C" int machineid_store_file_new(const char* path, const void* app_id, size_t app_id_len, struct machineid_store_file** out) {
    if (!path || !out) return failed(EINVAL, "a null path or out");
    if (!app_id && app_id_len > 0) return failed(EINVAL, kNullAppId);
    return guarded([&] {
        const std::string appId = app_id ? std::string(static_cast<const char*>(app_id), app_id_len) : std::string();
        if (!appId.empty() && !appIdProblem(appId).empty()) return failed(EINVAL, appIdProblem(appId));
        *out = new machineid_store_file{StoreFile(path, appId), std::string()};
        return 0;
    });
}

extern "C" void machineid_store_file_free(struct machineid_store_file* file) { delete file; }

extern "C" const char* machineid_store_file_note(const struct machineid_store_file* file) { return file ? file->note.c_str() : ""; }

extern "C" int machineid_store_file_enroll(struct machineid_store_file* file, const char* const* lines, const char* const* labels,
                                           size_t count, const struct machineid_enroll_options* options,
                                           struct machineid_enrolment* out) {
    if (!file || (count > 0 && (!lines || !out))) return failed(EINVAL, "a null store file, lines or out");
    // The whole struct is required here, unlike in optionsOf(), because its fields are read
    // directly with no test of each one's offset.
    if (options && options->size < sizeof *options) return failed(EINVAL, "an options size too small");
    return guarded([&] {
        EnrolOptions o;
        if (options) {
            if (options->chance_bound != 0 && !validChanceBound(options->chance_bound))
                return failed(EINVAL, "the chance bound is not strictly between 0 and 1");
            if (options->chance_bound != 0) o.match.chanceBound = options->chance_bound;
            // With options given, all four flags are set from the mask, so a bit that is absent
            // turns its action off whatever the default was. Without options, the defaults of
            // EnrolOptions stand.
            o.clones = (options->also & MACHINEID_ENROLL_CLONES) != 0;
            o.reimages = (options->also & MACHINEID_ENROLL_REIMAGES) != 0;
            o.ambiguous = (options->also & MACHINEID_ENROLL_AMBIGUOUS) != 0;
            o.create = (options->also & MACHINEID_ENROLL_CREATE) != 0;
        }
        std::vector<PresentedLine> presented(count);
        for (size_t i = 0; i < count; ++i) {
            if (!lines[i]) return failed(EINVAL, "line " + std::to_string(i + 1) + ": a null line");
            // The array of labels may be null, and so may any entry in it; both give an empty
            // label.
            presented[i] = {lines[i], labels && labels[i] ? labels[i] : ""};
        }
        std::vector<Enrolment> done;
        std::string error;
        if (!file->file.enrol(presented, o, &done, &error, &file->note)) return failed(errno, error);
        // Results are written only after the whole enrolment has succeeded, one for each line in
        // the order given.
        for (size_t i = 0; i < count; ++i)
            out[i] = {static_cast<int>(done[i].match.outcome), static_cast<int>(done[i].action), done[i].row, done[i].hostRow};
        return 0;
    });
}

extern "C" size_t machineid_store_size(const struct machineid_store* store) { return store ? store->index.size() : 0; }

extern "C" int machineid_store_match(const struct machineid_store* store, const char* line, struct machineid_match* out,
                                     struct machineid_match_candidate* candidates, size_t capacity) {
    return machineid_store_match_with(store, line, nullptr, out, candidates, capacity);
}

extern "C" int machineid_store_match_with(const struct machineid_store* store, const char* line, const struct machineid_match_options* options,
                                          struct machineid_match* out, struct machineid_match_candidate* candidates, size_t capacity) {
    if (!store || !line) return failed(EINVAL, "a null store or line");
    if (!matchArguments(out, candidates, capacity)) return failed(EINVAL, kNoMatchStruct);
    MatchOptions o;
    if (!optionsOf(options, &o)) return failed(EINVAL, kBadOptions);
    // No more candidates are asked for than the caller's array can take; a report of 100 with a
    // capacity of 10 becomes 10.
    o.report = std::min(o.report, capacity);
    return guarded([&] {
        std::vector<BriefCandidate> brief;
        // The match fills brief with short candidates instead of full comparisons. Their rows are
        // looked up in the index while the results are copied out, so the store must not change
        // before this call returns.
        const MatchResult m = matchBriefly(store->index, line, store->index.size(), o, &brief);
        return matchOut(m, BriefCandidates{brief, piecesOf(store->index)}, out, candidates, capacity);
    });
}

extern "C" int machineid_store_reconcile(const struct machineid_store* store, struct machineid_reconciled* out, size_t count) {
    return machineid_store_reconcile_with(store, nullptr, out, count);
}

extern "C" int machineid_store_reconcile_with(const struct machineid_store* store, const struct machineid_match_options* options,
                                              struct machineid_reconciled* out, size_t count) {
    if (!store || (!out && count > 0)) return failed(EINVAL, "a null store or out");
    // The loop below reads one result for each line asked for, so a larger count would run past
    // the results. A smaller one is allowed and gives the first lines only.
    if (count > store->index.size()) return failed(EINVAL, "more lines asked for than the store holds");
    MatchOptions o;
    if (!optionsOf(options, &o)) return failed(EINVAL, kBadOptions);
    return guarded([&] {
        // The whole store is reconciled whatever the count, as a line's host or family may depend
        // on lines that are not asked for.
        const Reconciliation r = reconcile(store->index, o);
        for (size_t i = 0; i < count; ++i) {
            const ReconciledLine& line = r.lines[i];
            out[i] = {line.host, line.duplicateOf, line.cloneFamily, line.reimageFamily, line.hostChance, line.cloneChance, line.reimageChance};
        }
        return 0;
    });
}

extern "C" int machineid_match_candidates(const char* line, const char* const* lines, const long long* tags, size_t count,
                                          size_t stored_lines, const void* app_id, size_t app_id_len, struct machineid_match* out,
                                          struct machineid_match_candidate* candidates, size_t capacity) {
    return machineid_match_candidates_with(line, lines, tags, count, stored_lines, app_id, app_id_len, nullptr, out, candidates, capacity);
}

namespace {

// The stored lines of a C call as the engine takes them; false, with the
// error set, for a null one.
bool storedOf(const char* const* lines, const long long* tags, size_t count, const MatchOptions& o,
              std::vector<std::pair<int64_t, std::string>>* stored) {
    stored->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The copying can be long, so the caller's callback is asked once in 65536 lines: first at
        // index 65535, then at 131071. Shorter lists are copied without asking.
        if ((i & 0xFFFFu) == 0xFFFFu) o.checkInterrupt();
        if (!lines[i]) return false;
        // The text is copied into a string, so the engine does not depend on the caller's array
        // after this.
        stored->emplace_back(tags[i], lines[i]);
    }
    return true;
}

}  // namespace

extern "C" int machineid_match_candidates_with(const char* line, const char* const* lines, const long long* tags, size_t count,
                                               size_t stored_lines, const void* app_id, size_t app_id_len,
                                               const struct machineid_match_options* options, struct machineid_match* out,
                                               struct machineid_match_candidate* candidates, size_t capacity) {
    // The null piece_rows is what selects the match over all the given lines in
    // machineid_match_indexed().
    return machineid_match_indexed(line, lines, tags, count, nullptr, 0, stored_lines, app_id, app_id_len, options, out, candidates,
                                   capacity);
}

extern "C" int machineid_pieces_to_read(const char* line, const size_t* piece_rows, size_t pieces, const char* const* pair_lines,
                                        size_t pair_count, size_t stored_lines, const void* app_id, size_t app_id_len,
                                        const struct machineid_match_options* options, unsigned* mask) {
    if (!line || !mask || (pieces > 0 && !piece_rows) || (pair_count > 0 && !pair_lines)) return failed(EINVAL, "a null line, counts, lines or mask");
    MatchOptions o;
    if (!optionsOf(options, &o)) return failed(EINVAL, kBadOptions);
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        std::vector<std::string> pairs;
        for (size_t i = 0; i < pair_count; ++i) {
            if (!pair_lines[i]) return failed(EINVAL, "a null stored line");
            pairs.emplace_back(pair_lines[i]);
        }
        // Without pieces the pointer may be null, and the range is then an empty vector. The mask
        // is written only on success.
        const PiecesToRead r = piecesToRead(line, std::vector<size_t>(piece_rows, piece_rows + pieces), stored_lines, pairs, appId, o);
        if (!r.ok) return failed(errnoOf(r.errorKind, 0), r.error);
        *mask = r.mask;
        return 0;
    });
}

// Without piece_rows (NULL), the match over every stored line that shares
// a piece.
extern "C" int machineid_match_indexed(const char* line, const char* const* lines, const long long* tags, size_t count,
                                       const size_t* piece_rows, size_t pieces, size_t stored_lines, const void* app_id,
                                       size_t app_id_len, const struct machineid_match_options* options, struct machineid_match* out,
                                       struct machineid_match_candidate* candidates, size_t capacity) {
    if (!line || (count > 0 && (!lines || !tags))) return failed(EINVAL, "a null line, lines or tags");
    if (!matchArguments(out, candidates, capacity)) return failed(EINVAL, kNoMatchStruct);
    MatchOptions o;
    if (!optionsOf(options, &o)) return failed(EINVAL, kBadOptions);
    o.report = std::min(o.report, capacity);
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        std::vector<std::pair<int64_t, std::string>> stored;
        if (!storedOf(lines, tags, count, o, &stored)) return failed(EINVAL, "a null stored line");
        // The choice rests on the pointer and not on the count: a piece_rows that is not null
        // takes the indexed way even when pieces is 0.
        if (!piece_rows) return matchOut(matchCandidates(line, stored, stored_lines, appId, o), out, candidates, capacity);
        // With piece_rows, the engine is told how many rows hold each piece, since the given lines
        // may cover only some of the pieces. If they do not suffice, the failure kind
        // ReadEveryPiece reaches the caller as EAGAIN.
        return matchOut(matchIndexed(line, stored, std::vector<size_t>(piece_rows, piece_rows + pieces), stored_lines, appId, o), out,
                        candidates, capacity);
    });
}
