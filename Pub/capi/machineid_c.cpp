// The C interface of libmachineid.so.1: the plain and the app-specific line
// into a caller's buffer, the comparison, the rules and the evidence, with
// an errno value and a message for every failure.
#include "machineid/machineid_c.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>

#include "line_assembly.h"
#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "machineid/line_evidence.h"
#include "machineid/line_match.h"
#include "machineid/line_reconcile.h"

using namespace machineid;

static_assert(MACHINEID_LINE_SIZE == kLineChars + 1, "the C buffer holds a line and its NUL");
static_assert(static_cast<int>(GroupClass::RemovedOrPushedOut) == MACHINEID_REMOVED_OR_PUSHED_OUT &&
                  static_cast<int>(GroupClass::Kept) == MACHINEID_KEPT && static_cast<int>(GroupClass::Empty) == MACHINEID_EMPTY,
              "the C classes are the C++ ones");
static_assert(static_cast<int>(MatchOutcome::Known) == MACHINEID_KNOWN && static_cast<int>(MatchOutcome::CloneOf) == MACHINEID_CLONE_OF &&
                  static_cast<int>(MatchOutcome::New) == MACHINEID_NEW && kChanceBound == MACHINEID_CHANCE_BOUND,
              "the C outcomes are the C++ ones");
static_assert(static_cast<int>(Verdict::Uncertain) == MACHINEID_UNCERTAIN &&
                  static_cast<int>(VerdictCase::NotComparable) == MACHINEID_CASE_NOT_COMPARABLE &&
                  static_cast<int>(VerdictCase::NoIdentityAdaptersKept) == MACHINEID_CASE_NO_IDENTITY_ADAPTERS_KEPT,
              "the C verdicts are the C++ ones");

namespace {

// The message of this thread's last failed call; a fixed buffer, so that
// saying why never needs memory.
thread_local char t_error[512];

// Returns its first argument so that a caller can record the message and leave in one statement.
// Text beyond 511 characters is cut. Nothing clears the buffer on success, so the return value,
// not the message, tells whether a call failed.
int failed(int error, const char* message) {
    snprintf(t_error, sizeof t_error, "%s", message);
    return error;
}

int failed(int error, const std::string& message) { return failed(error, message.c_str()); }

// Runs a call of the C interface: no exception leaves it, and an
// allocation that failed is ENOMEM.
template <class Call>
int guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM, strerror(ENOMEM));
    } catch (...) {
        return failed(EIO, strerror(EIO));
    }
}

// The app ID of a call: none when len is 0.
bool appIdOf(const void* app_id, size_t len, std::string* appId) {
    // The one refused combination is a null pointer with a length. The string is built from
    // pointer and length, so an app ID may contain NUL bytes.
    if (len > 0 && !app_id) return false;
    *appId = len > 0 ? std::string(static_cast<const char*>(app_id), len) : std::string();
    return true;
}

const char kNullAppId[] = "a null app ID with a length that is not 0";

// This host's line, the plain one without an app ID, its identity files
// below root when one is given, copied out.
int writeHostLine(const void* app_id, size_t len, char* out, const char* root = nullptr) {
    // Checks the buffer before any work, then builds the line in a local string. The caller's
    // buffer is written by the last step alone, so a failed call leaves it as it was.
    if (!out) return failed(EINVAL, "a null buffer for the line");
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, len, &appId)) return failed(EINVAL, kNullAppId);
        SourceFailure failure;
        const std::string line = readHostLine(appId, &failure, root);
        if (failure) {
            // For EINVAL the step text is the whole message; for other errors the system's
            // description follows it after a colon.
            return failed(failure.error, failure.error == EINVAL ? failure.step : failure.step + ": " + strerror(failure.error));
        }
        // Guards the fixed-size copy below, which would read past the end of a shorter string.
        if (line.size() != kLineChars) return failed(ENOMEM, strerror(ENOMEM));
        memcpy(out, line.c_str(), MACHINEID_LINE_SIZE);
        return 0;
    });
}

// The comparison of a call, or an errno value with its message.
int comparison(const char* first, const char* second, const void* app_id, size_t app_id_len, LineComparison* c) {
    // Allocates and may throw, so it must be called from inside guarded. The comparison's own
    // error text becomes the message when a line or the app ID does not fit.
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
    // Lets the caller's struct be shorter or longer than the library's. With an 8-byte size_t, a
    // caller whose size is 24 gets bytes 8 to 23; a longer struct keeps its tail untouched. It
    // relies on size being the first member and on to->size being at least sizeof(size_t), since
    // the subtraction below would wrap round otherwise; the entry points check that first.
    const size_t n = std::min(to->size, sizeof from);
    memcpy(reinterpret_cast<char*>(to) + sizeof(size_t), reinterpret_cast<const char*>(&from) + sizeof(size_t), n - sizeof(size_t));
}

// The outcome and the first candidates of a match, copied out.
int matchOut(const MatchResult& m, machineid_match* out, machineid_match_candidate* candidates, size_t capacity) {
    if (!m.ok) return failed(EINVAL, m.error);
    machineid_match r;
    memset(&r, 0, sizeof r);
    r.size = out->size;
    r.outcome = static_cast<int>(m.outcome);
    r.identifies_nothing = m.identifiesNothing;
    r.possibly = static_cast<int>(m.possible ? m.candidates[0].supports : MatchOutcome::New);
    r.stored_lines = m.storedLines;
    r.candidates = m.candidates.size();
    r.deciding = m.decidingCount;
    for (size_t i = 0; i < m.candidates.size() && i < capacity; ++i) {
        const MatchCandidate& c = m.candidates[i];
        machineid_match_candidate& to = candidates[i];
        to.tag = c.tag;
        to.verdict = static_cast<int>(c.comparison.verdict);
        to.verdict_case = static_cast<int>(c.comparison.verdictCase);
        to.supports = static_cast<int>(c.supports);
        to.identity_shared = c.comparison.identityShared;
        to.pieces_shared = c.comparison.piecesShared();
        to.family = c.family;
        to.chance = c.chance;
        to.explained_by_chance = c.byChance();
    }
    copyOut(r, out);
    return 0;
}

// The size test is the precondition of copyOut. Null candidates are fine with capacity 0, for a
// caller who wants the outcome and the counts alone.
bool matchArguments(const machineid_match* out, const machineid_match_candidate* candidates, size_t capacity) {
    return out && out->size >= sizeof(size_t) && (candidates || capacity == 0);
}

const char kNoMatchStruct[] = "no struct machineid_match, or its size is too small, or no candidates for a capacity that is not 0";

}  // namespace

// The store of the C interface: an index of stored lines.
struct machineid_store {
    // Holds the app ID given at creation, so adding and matching take none of their own.
    LineIndex index;
};

extern "C" int machineid_line(char out[MACHINEID_LINE_SIZE]) { return writeHostLine(nullptr, 0, out); }

extern "C" int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]) {
    // An empty app ID is refused because writeHostLine would take it as none and return the plain
    // line, which the caller could mistake for an app-specific one.
    if (!app_id || len == 0) return failed(EINVAL, "the app ID is empty");
    return writeHostLine(app_id, len, out);
}

extern "C" int machineid_line_at(const char* root, char out[MACHINEID_LINE_SIZE]) {
    // writeHostLine uses a null root for the running host, so passing one on would quietly answer
    // for the wrong machine.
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
    // The caller must set size before the call: it is both checked here and used as the limit of
    // the copy out.
    if (!out || out->size < sizeof(size_t)) return failed(EINVAL, "no struct machineid_comparison, or its size is too small");
    return guarded([&] {
        LineComparison c;
        // The lines and the app ID are checked in there; a failure has already recorded its
        // message, so the value is just passed on.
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
            // Evidence is read only when it is known for the pair; otherwise the counts and the
            // flags below are 0. Side 0 is the first line and side 1 the second.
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
    // The answer goes to *holds and the return value carries errors alone, so 0 means "evaluated",
    // not "accepted". *holds is written only on success.
    if (!rule || !holds) return failed(EINVAL, "a null rule or result");
    return guarded([&] {
        AcceptRule parsed;
        std::string why;
        // The rule is parsed before the lines are looked at, so a malformed rule is the failure
        // reported even when a line is malformed too.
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
        // Separate from ev.known: a line that cannot be processed is an error, while one whose
        // evidence is not known still succeeds and reports known as 0.
        if (!ev.ok) return failed(EINVAL, ev.error);
        machineid_line_evidence r;
        memset(&r, 0, sizeof r);
        r.size = out->size;
        r.known = ev.known;
        r.count = ev.pieces();
        r.identifies_nothing = ev.identifiesNothing();
        for (int k = 0; k < kSlotCount; ++k) r.groups[k] = ev.standsForSource[k];
        const std::vector<std::string> names = ev.pieceNames();
        // A name longer than its row is cut and still ends in a NUL; rows without a name stay
        // empty from the memset.
        for (size_t i = 0; i < names.size(); ++i) snprintf(r.pieces[i], sizeof r.pieces[i], "%s", names[i].c_str());
        copyOut(r, out);
        return 0;
    });
}

// Returns this thread's own buffer, never null and empty before the first failure. The next failed
// call on the same thread overwrites it, so a caller who needs the text later must copy it.
extern "C" const char* machineid_error(void) { return t_error; }

extern "C" int machineid_store_new(const void* app_id, size_t app_id_len, struct machineid_store** out) {
    if (!out) return failed(EINVAL, "a null pointer for the store");
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        // No app ID is allowed and makes a store of plain lines; one that is given must pass the
        // library's check before the index is built. *out is assigned last, so it is unchanged
        // after a failure.
        if (!appId.empty()) {
            const std::string problem = appIdProblem(appId);
            if (!problem.empty()) return failed(EINVAL, problem);
        }
        *out = new machineid_store{LineIndex(appId)};
        return 0;
    });
}

// Deleting null does nothing, so a store that was never created may be passed.
extern "C" void machineid_store_free(struct machineid_store* store) { delete store; }

extern "C" int machineid_store_add(struct machineid_store* store, const char* line, long long tag) {
    if (!store || !line) return failed(EINVAL, "a null store or line");
    return guarded([&] {
        std::string error;
        // A refused line is EINVAL with the index's own reason. The tag is not interpreted here;
        // it comes back in the candidates of a match.
        return store->index.add(line, tag, &error) ? 0 : failed(EINVAL, error);
    });
}

extern "C" size_t machineid_store_size(const struct machineid_store* store) { return store ? store->index.size() : 0; }

extern "C" int machineid_store_match(const struct machineid_store* store, const char* line, struct machineid_match* out,
                                     struct machineid_match_candidate* candidates, size_t capacity) {
    if (!store || !line) return failed(EINVAL, "a null store or line");
    if (!matchArguments(out, candidates, capacity)) return failed(EINVAL, kNoMatchStruct);
    return guarded([&] { return matchOut(store->index.match(line), out, candidates, capacity); });
}

extern "C" int machineid_store_reconcile(const struct machineid_store* store, struct machineid_reconciled* out, size_t count) {
    if (!store || (!out && count > 0)) return failed(EINVAL, "a null store or out");
    if (count > store->index.size()) return failed(EINVAL, "more lines asked for than the store holds");
    return guarded([&] {
        const Reconciliation r = reconcile(store->index);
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
    if (!line || (count > 0 && (!lines || !tags))) return failed(EINVAL, "a null line, lines or tags");
    if (!matchArguments(out, candidates, capacity)) return failed(EINVAL, kNoMatchStruct);
    return guarded([&] {
        std::string appId;
        if (!appIdOf(app_id, app_id_len, &appId)) return failed(EINVAL, kNullAppId);
        std::vector<std::pair<int64_t, std::string>> stored;
        stored.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (!lines[i]) return failed(EINVAL, "a null stored line");
            stored.emplace_back(tags[i], lines[i]);
        }
        return matchOut(matchCandidates(line, stored, stored_lines, appId), out, candidates, capacity);
    });
}
