// Which stored host is this? A presented line matched among stored lines
// (plain lines, or app lines of one app ID).
//
// Two lines can only be of one host, or one a clone or re-image of the
// other, when they share a piece of evidence (line_evidence.h). The stored
// lines are indexed by their pieces, so that a match judges only the stored
// lines that share one with the presented line, with the comparison of
// line_compare.h, the stored line first: its cost grows with those
// candidates, not with the stored lines.
//
// Hosts, not rows. A store holds each distinct text once, with its rows
// (exact duplicates); the candidates are those entries. Candidates that are
// one host stored at several times (the same host to one another, as the
// reconcile joins rows, line_reconcile.h) answer as one host: known, with
// every row of the host.
//
// Chance. In a large store, unrelated lines share pieces with a new host
// by chance: each candidate's chance is the chance that a host never
// stored is given an outcome at least as strong, of any kind, and a
// candidate gives an outcome only when that is below the bound
// (kChanceBound unless the caller sets one), so that the bound is the rate
// of false outcomes. How each piece is weighed and why is in doc/chance.md.
#ifndef MACHINEID_LINE_MATCH_H
#define MACHINEID_LINE_MATCH_H

#include <stddef.h>
#include <stdint.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "line_compare.h"
#include "source_failure.h"

namespace machineid {

enum class MatchOutcome {
    Known,      // one stored host is the same host (its rows, however many)
    Ambiguous,  // several stored hosts are the same host
    CloneOf,    // none is, but a stored line kept the identity and every adapter changed
    ReimageOf,  // none is, but a stored line kept adapters and the identity changed (or neither has one)
    New,        // no stored line is any of these, beyond what chance gives
};

// A candidate gives an outcome only when chance alone would give what it
// shares to fewer than 1 in 100 new hosts, unless the caller bounds it
// otherwise: a bound is a number strictly between 0 and 1.
constexpr double kChanceBound = 0.01;
bool validChanceBound(double bound);

struct MatchCandidate {
    int64_t tag = 0;            // the caller's of its first row: the place in the order added, a row number, a database id
    size_t place = 0;           // of its first row among the rows matched, from 0, in the order of their tags: LineIndex::tag(place) is tag (since 1.9)
    std::vector<int64_t> rows;  // the tags of every row of its text, in the order added
    int host = -1;              // of the candidates that decide a known or ambiguous outcome: which host, from 0
    LineComparison comparison;  // the stored line first, the presented line second
    // What it would give alone: Known for the same host, CloneOf, ReimageOf,
    // or New for none.
    MatchOutcome supports = MatchOutcome::New;
    size_t family = 1;    // the hosts among the candidates that share exactly its pieces, itself included
    double chance = 1.0;  // the one chance of what it shares, as above
    bool explained = true;  // chance is not below the bound: it gives no outcome
    bool byChance() const { return explained; }
};

// Thrown out of a match or a reconcile whose caller asked it to stop.
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "interrupted"; }
};

// A count of pieces that the caller does not know.
constexpr size_t kUnknownPieces = static_cast<size_t>(-1);

struct MatchOptions {
    double chanceBound = kChanceBound;
    // Asked now and then during long loops: true stops the work with
    // Interrupted (a database's cancel or timeout).
    bool (*interrupted)(void* arg) = nullptr;
    void* arg = nullptr;
    void checkInterrupt() const {
        if (interrupted && interrupted(arg)) throw Interrupted();
    }
    // How many candidates to report in full at most (those that decide the
    // outcome always are); the rest are only counted.
    size_t report = static_cast<size_t>(-1);
    // For a match over candidates found elsewhere (a database's): the
    // store's identity pieces and adapter pieces (I and A above, each row's
    // counted), kUnknownPieces when unknown, when every stored line is taken
    // as having an identity and as many adapters as the presented line (one
    // at least). An index counts its own unless they are given.
    size_t identityPieces = kUnknownPieces;
    size_t adapterPieces = kUnknownPieces;
    // How each candidate reported carries its comparison (since 1.9): in
    // full; in brief, for callers that read its verdict, what it shares and
    // the stored line: its verdict and case, ok, kinds, evidenceKnown,
    // equal, identityEqual, identityShared, adaptersInFirst and
    // adaptersPresent, the stored line (lines[0]), its pieces (evidence[0]:
    // ok, known, kind, identity and adapterSlots) and which of its groups
    // are shared (shared[0]), so that sharedSlots() holds, but nothing of
    // the presented line's side and no group's finding; or its verdict
    // alone: the brief comparison without the stored line, its pieces and
    // shared[0].
    enum class Comparisons { Full, Brief, Verdict };
    Comparisons comparisons = Comparisons::Full;
};

struct MatchResult {
    bool ok = false;
    // A malformed presented line or app ID, or an app line whose app ID was
    // not given (or another app ID's line), which cannot be matched.
    std::string error;
    FailureKind errorKind = FailureKind::None;  // its kind (since 1.9)
    MatchOutcome outcome = MatchOutcome::New;
    bool identifiesNothing = false;  // the presented line has no evidence: nothing can match it
    size_t storedLines = 0;          // N of the chance
    double chanceBound = kChanceBound;
    // The stored texts that share a piece of evidence with the presented
    // line, each with its rows; the first of them in full, ranked: those that give an outcome first (the same host, then
    // clones and re-images), then the rest likewise; each by shared pieces
    // (group 0 first among equals), then by tag.
    std::vector<MatchCandidate> candidates;
    size_t candidateCount = 0;  // all of them, reported or not
    size_t candidateRows = 0;   // their rows
    // How many of the first candidates decide the outcome: the same-host
    // ones for Known and Ambiguous, the first clone or re-image otherwise,
    // 0 for New.
    size_t decidingCount = 0;
    size_t hosts = 0;  // the hosts the same-host candidates are: 1 for Known
    // For Known: the tags of every row of the host, the newest first: the
    // deciding candidates' and those of other candidates that are one host
    // with them (its older states, which may share less).
    std::vector<int64_t> hostRows;
    // For New: the first candidate would give an outcome, but chance
    // explains what it shares; candidates[0].supports says which.
    bool possible = false;
};

// The outcome of candidates found some other way (a database's index): the
// presented line and each stored line (its tag and text) that shares a
// piece with it, among storedLines stored lines (taken as at least the
// candidates). A malformed stored line is an error that names its tag.
// Throws std::bad_alloc when memory ran out.
MatchResult matchCandidates(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                            size_t storedLines, const std::string& appId = std::string(), const MatchOptions& options = {});

// A match from two indexes of a database, for stores so large that
// reading every stored line that shares a piece costs too much: among ten
// million plain lines, hundreds share each 16-bit piece by chance, and
// chance explains them all. The database counts, for each piece of the
// presented line (in the order of LineEvidence::pieceNames()), the stored
// rows that hold it (pieceRows); piecesToRead() names the pieces whose
// stored lines must be read, from those counts and the stored lines that
// share two pieces or more with the presented line (pairLines); and matchIndexed()
// takes every stored line that shares two pieces or more (an index of
// pairs of pieces finds them) with every stored line that holds a piece
// named. Its outcome, its deciding candidates and the hosts they are are
// those matchCandidates() gives over every stored line that shares a
// piece, with the store's size N as that would take it; the stored lines
// left unread share one piece each and are, whatever they are, explained
// by chance and no older state of a deciding host (the piece of group 0 is
// read whenever a stored line shares two pieces), and as holders of a
// piece that a candidate holds too they change nothing the match decides
// (below). (A piece that the presented line lacks is weighed by its
// holders among the lines read; only were it held by hundreds of the lines
// left unread could its weight differ.) Its candidates are those read:
// fewer judged, and what a new line possibly is told from them.
struct PiecesToRead {
    bool ok = false;
    std::string error;  // a malformed presented line, app ID or count
    FailureKind errorKind = FailureKind::None;  // its kind (since 1.9)
    uint32_t mask = 0;  // bit k: the stored lines of the presented line's piece k
};
PiecesToRead piecesToRead(const std::string& presented, const std::vector<size_t>& pieceRows, size_t storedLines,
                          const std::vector<std::string>& pairLines, const std::string& appId = std::string(),
                          const MatchOptions& options = {});
// A candidate list that lacks a stored line of a piece that had to be read
// (the counts and the rows read disagree) is an error. The lines of a
// family's piece that a candidate sharing two pieces holds are read only
// when the match asks: weighed with as few holders of it as were read and
// with as many as the rows counted allow, a match that decides alike at
// both ends is the full match's (the chances reported are those of the
// most holders); one that does not is an error of the kind ReadEveryPiece,
// and the database reads the lines of every piece.
MatchResult matchIndexed(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                         const std::vector<size_t>& pieceRows, size_t storedLines, const std::string& appId = std::string(),
                         const MatchOptions& options = {});

class PieceStore;

// Stored lines held in memory, parsed once and indexed by their pieces,
// for many matches and the reconcile.
class LineIndex {
public:
    // appId, when not empty, is the app ID of every stored line.
    explicit LineIndex(std::string appId = std::string());
    ~LineIndex();
    LineIndex(LineIndex&&) noexcept;
    LineIndex& operator=(LineIndex&&) noexcept;

    // Adds a stored line with the caller's tag (its place among those added
    // when none is given); false, with what is wrong in *error, for a
    // malformed one (or a malformed app ID), which is not added; of the kind
    // AppIdNeeded for an app line the index has no app ID for. Throws
    // std::bad_alloc when memory ran out, with the index as it was.
    bool add(const std::string& line, std::string* error);
    bool add(const std::string& line, int64_t tag, std::string* error);
    bool add(const std::string& line, int64_t tag, Failure* failure);
    // Lays the index out for the matches to come after many lines were
    // added at once: each piece's stored lines one after another in memory
    // (an add does it by itself as the index doubles). Throws
    // std::bad_alloc, with the index as it was (since 1.9).
    void compact();
    size_t size() const;
    std::string line(size_t index) const;
    int64_t tag(size_t index) const;
    // Whether the line of that place has no piece of evidence.
    bool identifiesNothing(size_t index) const;
    // The place of the first line tagged tag or above, for lines added in
    // the order of their tags (size() when there is none).
    size_t placeOfTag(int64_t tag) const;
    const std::string& appId() const;

    // The candidates that share a piece with the presented line, and the
    // outcome. Throws std::bad_alloc when memory ran out.
    MatchResult match(const std::string& presented, const MatchOptions& options = {}) const;
    // The same, N of the chance taken as storedLines when larger than the
    // index (its pieces in proportion, unless the options give the
    // store's: an index of the lines that share a piece with the
    // presented one, the store counted as it was read).
    MatchResult match(const std::string& presented, size_t storedLines, const MatchOptions& options) const;

private:
    friend const PieceStore& piecesOf(const LineIndex& index);
    std::unique_ptr<PieceStore> m_store;
};

// What a comparison (the stored line first) would give alone: Known for
// the same host, CloneOf, ReimageOf, or New for none.
MatchOutcome supportsOf(const LineComparison& c);

// Where a comparison ranks among a match's candidates: 0 the same host, 1 a
// clone or a re-image (the identity kept and every adapter changed, or
// adapters kept), 2 the rest.
int matchRank(const LineComparison& c);

// "known", "ambiguous", "clone-of", "re-image-of", "new".
const char* outcomeName(MatchOutcome o);

}  // namespace machineid

#endif
