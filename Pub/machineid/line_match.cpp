// The match of a presented line among stored lines, through the index of
// their pieces of evidence, each candidate weighed against chance.
#include "machineid/line_match.h"

#include "match_family.h"

#include <math.h>

#include <algorithm>
#include <map>

namespace machineid {

namespace {

// P(X >= f) for X of a Poisson law of mean lambda.
double poissonAtLeast(double lambda, size_t f) {
    if (f == 0) return 1.0;
    if (lambda <= 0) return 0.0;
    if (f == 1) return -expm1(-lambda);
    const double logLambda = log(lambda);
    if (static_cast<double>(f) > lambda) {
        // The terms from f on fall: sum them until they no longer count.
        double logTerm = -lambda;
        for (size_t i = 1; i <= f; ++i) logTerm += logLambda - log(static_cast<double>(i));
        double term = exp(logTerm), sum = 0;
        for (size_t i = f; term > 0 && term > sum * 1e-17; ++i) {
            sum += term;
            term *= lambda / static_cast<double>(i + 1);
        }
        return std::min(sum, 1.0);
    }
    double below = 0, logTerm = -lambda;
    for (size_t i = 0; i < f; ++i) {
        below += exp(logTerm);
        logTerm += logLambda - log(static_cast<double>(i + 1));
    }
    return std::max(0.0, 1.0 - below);
}

int bitsPerPiece(LineKind kind) { return kind == LineKind::AppSpecific ? 24 : 16; }

// The evidence of a presented line, or why it cannot be matched: without
// its app ID, no group of an app line can be told to stand for a source, and
// the line would come out new against any store.
LineEvidence presentedEvidence(const std::string& presented, const std::string& appId) {
    LineEvidence ev = lineEvidence(presented, appId);
    if (ev.ok && !ev.known) {
        ev.ok = false;
        ev.error = appId.empty() ? "the line is an app-specific line (or not from this tool on Linux): give its app ID to match it"
                                 : "the line is neither a plain line nor an app-specific line of the app ID given";
    }
    return ev;
}

// The evidence of a stored line, or why it cannot be matched against: a
// store of app lines whose app ID was not given would have every presented
// line come out new, as if the store were empty.
LineEvidence storedEvidence(const std::string& line, const std::string& appId) {
    LineEvidence ev = lineEvidence(line, appId);
    if (ev.ok && !ev.known) {
        ev.ok = false;
        ev.error = appId.empty() ? "an app-specific line (or not from this tool on Linux): give the app ID of the "
                                   "store's lines to match against them"
                                 : "neither a plain line nor an app-specific line of the app ID given";
    }
    return ev;
}


// Whether two lines of one kind share a piece of evidence.
bool sharesPiece(const LineEvidence& a, const LineEvidence& b) {
    if (a.identity && b.identity && a.line.groups[kIdentitySlot] == b.line.groups[kIdentitySlot]) return true;
    for (int i : a.adapterSlots)
        for (int j : b.adapterSlots)
            if (a.line.groups[i] == b.line.groups[j]) return true;
    return false;
}

// The candidates that give an outcome rank first; then the same host,
// clones and re-images; then by pieces shared, group 0 first among equals;
// then by tag.
int tier(const MatchCandidate& c) { return c.supports != MatchOutcome::New && !c.byChance() ? 0 : 1; }

bool ranksBefore(const MatchCandidate& a, const MatchCandidate& b) {
    const LineComparison &x = a.comparison, &y = b.comparison;
    if (tier(a) != tier(b)) return tier(a) < tier(b);
    if (matchRank(x) != matchRank(y)) return matchRank(x) < matchRank(y);
    if (x.piecesShared() != y.piecesShared()) return x.piecesShared() > y.piecesShared();
    if (x.identityShared != y.identityShared) return x.identityShared;
    return a.tag < b.tag;
}

// Weighs each candidate against chance, ranks them and gives the outcome.
void decide(MatchResult& r) {
    r.storedLines = std::max(r.storedLines, r.candidates.size());
    // Each family, keyed by the pieces its candidates share: its size in
    // hosts, the most adapter pieces one of its stored lines has, and its
    // chance, weighed once for all of its candidates.
    struct Family {
        size_t size = 0;
        int mostAdapters = 0;
        double chance = -1;
        std::vector<std::vector<std::string>> others;  // each member's pieces the presented line lacks
    };
    std::vector<std::string> keys;
    keys.reserve(r.candidates.size());
    std::map<std::string, Family> families;
    for (const MatchCandidate& c : r.candidates) {
        std::string key;
        for (int k : c.comparison.sharedSlots()) key += pieceName(c.comparison.lines[0], k) + " ";
        Family& family = families[key];
        family.mostAdapters = std::max(family.mostAdapters, static_cast<int>(c.comparison.evidence[0].adapterSlots.size()));
        std::vector<std::string> others;
        for (int k : c.comparison.evidence[0].pieceSlots())
            if (!c.comparison.shared[0][k]) others.push_back(pieceName(c.comparison.lines[0], k));
        family.others.push_back(std::move(others));
        keys.push_back(std::move(key));
    }
    for (auto& [key, family] : families) family.size = hostsInFamily(family.others);
    for (size_t i = 0; i < r.candidates.size(); ++i) {
        MatchCandidate& c = r.candidates[i];
        const LineComparison& cmp = c.comparison;
        Family& family = families[keys[i]];
        if (family.chance < 0)
            family.chance = chanceOfSharing(static_cast<double>(r.storedLines), bitsPerPiece(cmp.kinds[0]), cmp.identityShared,
                                            cmp.adaptersPresent, static_cast<int>(cmp.evidence[1].adapterSlots.size()),
                                            family.mostAdapters, family.size);
        c.supports = supportsOf(cmp);
        c.family = family.size;
        c.chance = family.chance;
    }
    // Ranked through their places: a candidate is large to move.
    std::vector<size_t> order(r.candidates.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ranksBefore(r.candidates[a], r.candidates[b]); });
    std::vector<MatchCandidate> ranked;
    ranked.reserve(order.size());
    for (size_t i : order) ranked.push_back(std::move(r.candidates[i]));
    r.candidates = std::move(ranked);
    size_t same = 0;
    while (same < r.candidates.size() && tier(r.candidates[same]) == 0 && r.candidates[same].supports == MatchOutcome::Known) ++same;
    r.outcome = MatchOutcome::New;
    r.decidingCount = 0;
    r.possible = false;
    if (same > 0) {
        r.outcome = same == 1 ? MatchOutcome::Known : MatchOutcome::Ambiguous;
        r.decidingCount = same;
    } else if (!r.candidates.empty() && tier(r.candidates[0]) == 0) {
        r.outcome = r.candidates[0].supports;
        r.decidingCount = 1;
    } else {
        r.possible = !r.candidates.empty() && r.candidates[0].supports != MatchOutcome::New;
    }
}

// A candidate judged in place at the end of the list: a candidate is large
// to move.
void addJudged(std::vector<MatchCandidate>& to, int64_t tag, const LineEvidence& stored, const LineEvidence& presented,
               const std::string& appId) {
    to.emplace_back();
    to.back().tag = tag;
    to.back().comparison = compareEvidence(stored, presented, appId);
}

}  // namespace

double chanceOfSharing(double storedLines, int bitsPerPiece, bool identityShared, int adaptersShared, int presentedAdapters,
                       int storedAdapters, size_t family) {
    const double u = ldexp(1.0, -bitsPerPiece);
    // The ways of pairing k of the presented adapters with k of the stored
    // line's: C(a,k) C(m,k) k!.
    double ways = 1;
    for (int i = 0; i < adaptersShared; ++i)
        ways *= static_cast<double>(std::max(presentedAdapters - i, 0)) * static_cast<double>(std::max(storedAdapters - i, 0)) /
                static_cast<double>(i + 1);
    const double perLine = std::min(1.0, (identityShared ? u : 1.0) * ways * pow(u, adaptersShared));
    return poissonAtLeast(storedLines * perLine, family);
}

MatchOutcome supportsOf(const LineComparison& c) {
    if (c.verdict == Verdict::SameHost) return MatchOutcome::Known;
    switch (c.verdictCase) {
        case VerdictCase::IdentityKeptAdaptersChanged: return MatchOutcome::CloneOf;
        case VerdictCase::IdentityChangedAdaptersKept:
        case VerdictCase::NoIdentityAdaptersKept: return MatchOutcome::ReimageOf;
        case VerdictCase::None:
        case VerdictCase::NotComparable:
        case VerdictCase::IdentifiesNothing:
        case VerdictCase::AppIdNeeded: return MatchOutcome::New;
    }
    return MatchOutcome::New;
}

int matchRank(const LineComparison& c) {
    switch (supportsOf(c)) {
        case MatchOutcome::Known: return 0;
        case MatchOutcome::CloneOf:
        case MatchOutcome::ReimageOf: return 1;
        case MatchOutcome::Ambiguous:
        case MatchOutcome::New: return 2;
    }
    return 2;
}

MatchResult matchCandidates(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                            size_t storedLines, const std::string& appId) {
    MatchResult r;
    const LineEvidence ev = presentedEvidence(presented, appId);
    if (!ev.ok) {
        r.error = ev.error;
        return r;
    }
    for (const auto& [tag, line] : candidates) {
        const LineEvidence stored = storedEvidence(line, appId);
        if (!stored.ok) {
            r.error = "the stored line tagged " + std::to_string(tag) + ": " + stored.error;
            return r;
        }
        if (sharesPiece(stored, ev)) addJudged(r.candidates, tag, stored, ev, appId);
    }
    r.ok = true;
    r.identifiesNothing = ev.identifiesNothing();
    r.storedLines = storedLines;
    decide(r);
    return r;
}

LineIndex::LineIndex(std::string appId) : m_appId(std::move(appId)) {}

bool LineIndex::add(const std::string& line, std::string* error) { return add(line, static_cast<int64_t>(m_lines.size()), error); }

bool LineIndex::add(const std::string& line, int64_t tag, std::string* error) {
    const LineEvidence ev = storedEvidence(line, m_appId);
    if (!ev.ok) {
        *error = ev.error;
        return false;
    }
    const uint32_t index = static_cast<uint32_t>(m_lines.size());
    m_lines.push_back(line);
    m_tags.push_back(tag);
    for (const std::string& piece : ev.pieceNames()) m_byPiece[piece].push_back(index);
    return true;
}

MatchResult LineIndex::match(const std::string& presented) const {
    MatchResult r;
    const LineEvidence ev = presentedEvidence(presented, m_appId);
    if (!ev.ok) {
        r.error = ev.error;
        return r;
    }
    r.ok = true;
    r.identifiesNothing = ev.identifiesNothing();
    r.storedLines = m_lines.size();
    std::vector<uint32_t> found;
    for (const std::string& piece : ev.pieceNames()) {
        const auto it = m_byPiece.find(piece);
        if (it != m_byPiece.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (uint32_t index : found) addJudged(r.candidates, m_tags[index], lineEvidence(m_lines[index], m_appId), ev, m_appId);
    decide(r);
    return r;
}

LineScan::LineScan(const std::string& presented, std::string appId)
    : m_appId(std::move(appId)), m_evidence(presentedEvidence(presented, m_appId)) {
    m_result.ok = m_evidence.ok;
    m_result.error = m_evidence.error;
    m_result.identifiesNothing = m_evidence.identifiesNothing();
}

bool LineScan::consider(const std::string& line, int64_t tag, std::string* error) {
    const LineEvidence stored = storedEvidence(line, m_appId);
    if (!stored.ok) {
        *error = stored.error;
        return false;
    }
    ++m_considered;
    if (sharesPiece(stored, m_evidence)) addJudged(m_result.candidates, tag, stored, m_evidence, m_appId);
    return true;
}

MatchResult LineScan::result() const {
    MatchResult r = m_result;
    r.storedLines = m_considered;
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
