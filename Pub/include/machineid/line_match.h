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
// Each piece of a plain line stands for a 16-bit value, so that in a fleet
// of many thousands, stored lines share a piece with a new host by chance
// and come out as clones or re-images of it; app lines, whose groups are
// 24-bit keyed digests, keep such chances far smaller.
#ifndef PUB_LINE_MATCH_H
#define PUB_LINE_MATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "line_compare.h"

namespace machineid {

enum class MatchOutcome {
    Known,      // exactly one stored line is the same host
    Ambiguous,  // several stored lines are the same host
    CloneOf,    // none is, but a stored line kept the identity and every adapter changed
    ReimageOf,  // none is, but a stored line kept adapters and the identity changed (or neither has one)
    New,        // no stored line is any of these
};

struct MatchCandidate {
    size_t index = 0;        // the stored line's place, in the order added
    LineComparison comparison;  // the stored line first, the presented line second
};

struct MatchResult {
    bool ok = false;
    std::string error;  // a malformed presented line or app ID
    MatchOutcome outcome = MatchOutcome::New;
    bool identifiesNothing = false;  // the presented line has no evidence: nothing can match it
    // Every stored line that shares a piece of evidence with the presented
    // line, ranked: the same host first, then clones and re-images, then by
    // shared pieces (group 0 first among equals), then in the order added.
    std::vector<MatchCandidate> candidates;
    // The candidates that decide the outcome: the same-host ones for Known
    // and Ambiguous, the first clone or re-image otherwise.
    size_t deciding = 0;
};

// Stored lines held in memory and indexed by their pieces, for many
// matches.
class LineIndex {
public:
    // appId, when not empty, is the app ID of every stored line.
    explicit LineIndex(std::string appId = std::string());

    // Adds a stored line; false, with what is wrong in *error, for a
    // malformed one (or a malformed app ID), which is not added.
    bool add(const std::string& line, std::string* error);
    size_t size() const { return m_lines.size(); }
    const std::string& line(size_t index) const { return m_lines[index]; }

    // The candidates that share a piece with the presented line, and the
    // outcome. Throws std::bad_alloc when memory ran out.
    MatchResult match(const std::string& presented) const;

private:
    std::string m_appId;
    std::vector<std::string> m_lines;
    std::unordered_map<std::string, std::vector<uint32_t>> m_byPiece;
};

// One match over stored lines read once, one after the other, as from a
// file: each is parsed, and compared only when it shares a piece with the
// presented line; nothing else is kept.
class LineScan {
public:
    // The presented line, and the app ID of every line when not empty;
    // ok() is false, with error(), for a malformed line or app ID.
    LineScan(const std::string& presented, std::string appId = std::string());
    bool ok() const { return m_result.ok; }
    const std::string& error() const { return m_result.error; }

    // The next stored line; false, with what is wrong in *error, for a
    // malformed one, which is not counted. Throws std::bad_alloc when
    // memory ran out.
    bool consider(const std::string& line, std::string* error);
    size_t considered() const { return m_considered; }  // the well-formed lines so far
    size_t candidates() const { return m_result.candidates.size(); }

    // The outcome of the lines considered so far.
    MatchResult result() const;

private:
    std::string m_presented, m_appId;
    LineEvidence m_evidence;
    MatchResult m_result;
    size_t m_considered = 0;
};

// Where a comparison ranks among a match's candidates: 0 the same host, 1 a
// clone or a re-image (the identity kept and every adapter changed, or
// adapters kept), 2 the rest. Candidates rank by it, then by the pieces
// shared (more first), then with group 0 shared first, then in the order
// stored.
int matchRank(const LineComparison& c);

// "known", "ambiguous", "clone-of", "re-image-of", "new".
const char* outcomeName(MatchOutcome o);

}  // namespace machineid

#endif
