// The match of a presented line among stored lines, through the index of
// their pieces of evidence.
#include "machineid/line_match.h"

#include <algorithm>


namespace machineid {

namespace {

bool ranksBefore(const MatchCandidate& a, const MatchCandidate& b) {
    const LineComparison &x = a.comparison, &y = b.comparison;
    if (matchRank(x) != matchRank(y)) return matchRank(x) < matchRank(y);
    if (x.piecesShared() != y.piecesShared()) return x.piecesShared() > y.piecesShared();
    if (x.identityShared != y.identityShared) return x.identityShared;
    return a.index < b.index;
}

// Ranks the candidates and gives the outcome.
void decide(MatchResult& r) {
    std::sort(r.candidates.begin(), r.candidates.end(), ranksBefore);
    size_t same = 0;
    while (same < r.candidates.size() && r.candidates[same].comparison.verdict == Verdict::SameHost) ++same;
    r.outcome = MatchOutcome::New;
    r.deciding = 0;
    if (same > 0) {
        r.outcome = same == 1 ? MatchOutcome::Known : MatchOutcome::Ambiguous;
        r.deciding = same;
    } else if (!r.candidates.empty() && matchRank(r.candidates[0].comparison) == 1) {
        r.outcome = r.candidates[0].comparison.verdictCase == VerdictCase::IdentityKeptAdaptersChanged ? MatchOutcome::CloneOf
                                                                                                      : MatchOutcome::ReimageOf;
        r.deciding = 1;
    }
}

MatchCandidate judged(size_t index, const std::string& stored, const std::string& presented, const std::string& appId) {
    MatchCandidate c;
    c.index = index;
    c.comparison = compareLines(stored, presented, appId);
    return c;
}

}  // namespace

int matchRank(const LineComparison& c) {
    if (c.verdict == Verdict::SameHost) return 0;
    if (c.verdictCase == VerdictCase::IdentityKeptAdaptersChanged || c.verdictCase == VerdictCase::IdentityChangedAdaptersKept ||
        c.verdictCase == VerdictCase::NoIdentityAdaptersKept)
        return 1;
    return 2;
}

LineIndex::LineIndex(std::string appId) : m_appId(std::move(appId)) {}

bool LineIndex::add(const std::string& line, std::string* error) {
    const LineEvidence ev = lineEvidence(line, m_appId);
    if (!ev.ok) {
        *error = ev.error;
        return false;
    }
    const uint32_t index = static_cast<uint32_t>(m_lines.size());
    m_lines.push_back(line);
    for (const std::string& piece : ev.pieceNames()) m_byPiece[piece].push_back(index);
    return true;
}

MatchResult LineIndex::match(const std::string& presented) const {
    MatchResult r;
    const LineEvidence ev = lineEvidence(presented, m_appId);
    if (!ev.ok) {
        r.error = ev.error;
        return r;
    }
    r.ok = true;
    r.identifiesNothing = ev.identifiesNothing();
    std::vector<uint32_t> found;
    for (const std::string& piece : ev.pieceNames()) {
        const auto it = m_byPiece.find(piece);
        if (it != m_byPiece.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32_t index : found) r.candidates.push_back(judged(index, m_lines[index], presented, m_appId));
    decide(r);
    return r;
}

LineScan::LineScan(const std::string& presented, std::string appId)
    : m_presented(presented), m_appId(std::move(appId)), m_evidence(lineEvidence(presented, m_appId)) {
    m_result.ok = m_evidence.ok;
    m_result.error = m_evidence.error;
    m_result.identifiesNothing = m_evidence.identifiesNothing();
}

bool LineScan::consider(const std::string& line, std::string* error) {
    const ParsedLine stored = parseLine(line);
    if (!stored.ok) {
        *error = stored.error;
        return false;
    }
    const size_t index = m_considered++;
    // Only a stored line with a group of the text of a presented piece can
    // share one; its own evidence then tells whether it does.
    bool mayShare = m_evidence.identity && stored.groups[kIdentitySlot] == m_evidence.line.groups[kIdentitySlot];
    for (int k = kFirstAdapterSlot; k < kSlotCount && !mayShare; ++k)
        for (int a : m_evidence.adapterSlots) mayShare = mayShare || stored.groups[k] == m_evidence.line.groups[a];
    if (!mayShare) return true;
    const std::vector<std::string> theirs = lineEvidence(line, m_appId).pieceNames();
    bool shares = false;
    for (const std::string& piece : m_evidence.pieceNames())
        shares = shares || std::find(theirs.begin(), theirs.end(), piece) != theirs.end();
    if (shares) m_result.candidates.push_back(judged(index, line, m_presented, m_appId));
    return true;
}

MatchResult LineScan::result() const {
    MatchResult r = m_result;
    if (r.ok) decide(r);
    return r;
}

const char* outcomeName(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Known: return "known";
        case MatchOutcome::Ambiguous: return "ambiguous";
        case MatchOutcome::CloneOf: return "clone-of";
        case MatchOutcome::ReimageOf: return "re-image-of";
        case MatchOutcome::New: return "new";
    }
    return "";
}

}  // namespace machineid
