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
// Chance. A piece of a plain line stands for a 16-bit value and of an app
// line for a 24-bit keyed digest, so that in a large store, unrelated lines
// share pieces with a new host by chance. Each candidate therefore carries
// how often chance alone gives a new host what it shares, in a store of
// this size, taking every value as uniform and each stored line as having
// as many adapter pieces as the candidate (the most of its family's, for a
// family of several):
//
//   p      = u^I * C(a,k) * C(m,k) * k! * u^k    for one unrelated stored line
//   chance = P(Poisson(N * p) >= f)
//
// where u is 2^-16 (plain) or 2^-24 (app lines), I is 1 when group 0 is
// shared, k the adapter pieces shared, a and m the adapter pieces of the
// presented and of the stored lines, N the stored lines and f the candidate's
// family: the hosts among the candidates that share exactly the same
// pieces, itself included, lines that share any other piece among
// themselves counting as one host stored several times (a golden image's
// clones share one identity by the hundred, which chance never gives; one
// host stored a hundred times is one host). A candidate gives an outcome only when its
// chance is below kChanceBound; otherwise the outcome is new, and the
// candidate is still reported as what it possibly is.
#ifndef PUB_LINE_MATCH_H
#define PUB_LINE_MATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "line_compare.h"

namespace machineid {

enum class MatchOutcome {
    Known,      // exactly one stored line is the same host
    Ambiguous,  // several stored lines are the same host
    CloneOf,    // none is, but a stored line kept the identity and every adapter changed
    ReimageOf,  // none is, but a stored line kept adapters and the identity changed (or neither has one)
    New,        // no stored line is any of these, beyond what chance gives
};

// A candidate gives an outcome only when chance alone would give what it
// shares to fewer than 1 in 100 new hosts.
constexpr double kChanceBound = 0.01;

// How often chance alone gives a new host what a candidate shares, as
// above: storedLines N, bits per piece (16 or 24), whether group 0 is
// shared, the adapter pieces shared, those of the presented and of the
// stored line, and the family f.
double chanceOfSharing(double storedLines, int bitsPerPiece, bool identityShared, int adaptersShared, int presentedAdapters,
                       int storedAdapters, size_t family);

struct MatchCandidate {
    int64_t tag = 0;            // the caller's: the place in the order added, a row number, a database id
    LineComparison comparison;  // the stored line first, the presented line second
    // What it would give alone: Known for the same host, CloneOf, ReimageOf,
    // or New for none.
    MatchOutcome supports = MatchOutcome::New;
    size_t family = 1;    // the hosts among the candidates that share exactly its pieces, itself included
    double chance = 1.0;  // chanceOfSharing() of what it shares
    bool byChance() const { return chance >= kChanceBound; }
};

struct MatchResult {
    bool ok = false;
    // A malformed presented line or app ID, or an app line whose app ID was
    // not given (or another app ID's line), which cannot be matched.
    std::string error;
    MatchOutcome outcome = MatchOutcome::New;
    bool identifiesNothing = false;  // the presented line has no evidence: nothing can match it
    size_t storedLines = 0;          // N of the chance
    // Every stored line that shares a piece of evidence with the presented
    // line, ranked: those that give an outcome first (the same host, then
    // clones and re-images), then the rest likewise; each by shared pieces
    // (group 0 first among equals), then by tag.
    std::vector<MatchCandidate> candidates;
    // How many of the first candidates decide the outcome: the same-host
    // ones for Known and Ambiguous, the first clone or re-image otherwise,
    // 0 for New.
    size_t decidingCount = 0;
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
                            size_t storedLines, const std::string& appId = std::string());

// Stored lines held in memory and indexed by their pieces, for many
// matches.
class LineIndex {
public:
    // appId, when not empty, is the app ID of every stored line.
    explicit LineIndex(std::string appId = std::string());

    // Adds a stored line with the caller's tag (its place among those added
    // when none is given); false, with what is wrong in *error, for a
    // malformed one (or a malformed app ID), which is not added.
    bool add(const std::string& line, std::string* error);
    bool add(const std::string& line, int64_t tag, std::string* error);
    size_t size() const { return m_lines.size(); }
    const std::string& line(size_t index) const { return m_lines[index]; }
    int64_t tag(size_t index) const { return m_tags[index]; }
    const std::string& appId() const { return m_appId; }

    // The candidates that share a piece with the presented line, and the
    // outcome. Throws std::bad_alloc when memory ran out.
    MatchResult match(const std::string& presented) const;

private:
    std::string m_appId;
    std::vector<std::string> m_lines;
    std::vector<int64_t> m_tags;
    std::unordered_map<std::string, std::vector<uint32_t>> m_byPiece;
};

// One match over stored lines read once, one after the other, as from a
// file: each is parsed once, and compared only when it shares a piece with
// the presented line; nothing else is kept.
class LineScan {
public:
    // The presented line, and the app ID of every line when not empty;
    // ok() is false, with error(), for a malformed line or app ID.
    LineScan(const std::string& presented, std::string appId = std::string());
    bool ok() const { return m_result.ok; }
    const std::string& error() const { return m_result.error; }

    // The next stored line with the caller's tag; false, with what is wrong
    // in *error, for a malformed one, which is not counted. Throws
    // std::bad_alloc when memory ran out.
    bool consider(const std::string& line, int64_t tag, std::string* error);
    size_t considered() const { return m_considered; }  // the well-formed lines so far
    size_t candidates() const { return m_result.candidates.size(); }

    // The outcome of the lines considered so far.
    MatchResult result() const;

private:
    std::string m_appId;
    LineEvidence m_evidence;
    MatchResult m_result;
    size_t m_considered = 0;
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
