// The match of a presented line among stored lines, through the postings of
// their pieces, each family of candidates weighed against chance and the
// same-host candidates joined into hosts.
#include "machineid/line_match.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

#include "brief_match.h"
#include "piece_priors.h"
#include "piece_store.h"
#include "store_weighing.h"

namespace machineid {

namespace {

// A result that failed: the failure's words and kind.
template <typename Result>
Result failed(Result& r, const Failure& failure) {
    r.error = failure.words;
    r.errorKind = failure.kind;
    return r;
}

// A candidate before it is reported: its entry and the bits of the
// presented line's pieces it holds.
struct Light {
    uint32_t entry;
    uint32_t mask;
    MatchOutcome supports;
    Share share;
    size_t family;
    double chance;
    bool explained;
    int64_t tag;
};

int rankOf(MatchOutcome o) {
    switch (o) {
        case MatchOutcome::Known: return 0;
        case MatchOutcome::CloneOf:
        case MatchOutcome::ReimageOf: return 1;
        case MatchOutcome::Ambiguous:
        case MatchOutcome::New: return 2;
    }
    return 2;
}

// Those that give an outcome first; then the same host, clones and
// re-images; then by pieces shared, group 0 first among equals; then by tag.
int tier(const Light& c) { return c.supports != MatchOutcome::New && !c.explained ? 0 : 1; }

// The order, as one number, before the tag: tier, rank, more pieces, group
// 0 among equals.
uint32_t rankKey(const Light& c) {
    return static_cast<uint32_t>(tier(c)) << 8 | static_cast<uint32_t>(rankOf(c.supports)) << 6 |
           static_cast<uint32_t>(kMostPieces - c.share.pieces()) << 1 | (c.share.identity ? 0u : 1u);
}

// The candidates in that order: their keys sorted, then the candidates
// moved once.
void rank(std::vector<Light>& all) {
    struct Key {
        uint32_t key;
        uint32_t at;
        int64_t tag;
    };
    std::vector<Key> keys(all.size());
    for (size_t i = 0; i < all.size(); ++i) keys[i] = {rankKey(all[i]), static_cast<uint32_t>(i), all[i].tag};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; });
    std::vector<Light> ranked;
    ranked.reserve(all.size());
    for (const Key& k : keys) ranked.push_back(all[k.at]);
    all = std::move(ranked);
}

// The candidates of a presented entry: every entry that holds one of its
// pieces, with the mask of those it holds.
std::vector<Light> gather(const PieceStore& store, const LineEntry& presented, const MatchOptions& options) {
    InterruptTicker tick(options);
    Piece pieces[kMostPieces];
    for (int k = 0; k < presented.count; ++k) pieces[k] = presented.piece(k);
    std::vector<Light> out;
    store.forHoldersOfAny(pieces, presented.count, [&](uint32_t e, uint32_t mask) {
        tick();
        store.prefetch(e);  // read soon, while the lists are walked
        Light c{};
        c.entry = e;
        c.mask = mask;
        out.push_back(c);
    });
    std::reverse(out.begin(), out.end());  // the oldest first
    return out;
}

// Weighs each family of candidates (those that share exactly the same
// pieces) once, in hosts, and each candidate by the one chance of every
// set of the presented line's pieces.
void weigh(const PieceStore& store, const StoreScale& scale, const LineEntry& presented, const MatchOptions& options,
           std::vector<Light>& candidates) {
    const double bound = options.chanceBound;
    const double joinBound = std::max(bound, kChanceBound);
    struct Family {
        std::vector<uint32_t> members;
        size_t hosts = 0;
        double chance = 1;
    };
    const size_t sets = size_t{1} << presented.count;
    std::vector<Family> families(sets);
    // Of each piece of the presented line: the candidates that hold it and
    // share another piece too.
    uint32_t alsoMore[kMostPieces] = {};
    // The first rows asked for at once, each read after.
    for (Light& c : candidates) {
        const LineEntry& e = store.entry(c.entry);
        store.prefetchRow(e.firstRow);
        c.share.identity = presented.identity && (c.mask & 1u);
        c.share.adapters = __builtin_popcount(c.mask) - (c.share.identity ? 1 : 0);
        c.supports = relationOf(e, c.share);
        if (__builtin_popcount(c.mask) >= 2)
            for (int k = 0; k < presented.count; ++k) alsoMore[k] += (c.mask >> k) & 1u;
        families[c.mask].members.push_back(c.entry);
    }
    for (Light& c : candidates) c.tag = store.tag(store.entry(c.entry).firstRow);
    // What chance gives each set of the presented line's pieces, whether a
    // candidate shares it or not.
    Piece pieces[kMostPieces];
    double priors[kMostPieces];
    size_t others[kMostPieces];
    for (int k = 0; k < presented.count; ++k) {
        pieces[k] = presented.piece(k);
        priors[k] = piecePrior(pieces[k]);
        others[k] = familyOthers(scale, pieces[k], store.holders(pieces[k]) - alsoMore[k]);
    }
    SetTails tails(everySetsSharers(scale, pieces, priors, others, presented.count));
    const std::vector<double>& lambdas = tails.lambdas();
    for (uint32_t mask = 1; mask < sets; ++mask) {
        Family& f = families[mask];
        if (f.members.empty()) continue;
        const double lambda = lambdas[mask - 1];
        // In hosts: a text with an identity counts once, the rows of one
        // without count each, texts that are one host joined at the default
        // bound when the caller's is stricter (fewer hosts make the chance
        // larger: a stricter bound never makes a family rarer); a family
        // that chance explains as it stands needs no joining.
        f.hosts = hostsApart(store, f.members);
        f.chance = poissonAtLeast(lambda, f.hosts);
        if (f.hosts > 1 && f.chance < bound) {
            Groups groups(f.members.size());
            f.hosts -= joinHosts(store, scale, f.members, joinBound, options, groups);
            f.chance = poissonAtLeast(lambda, f.hosts);
        }
        f.chance = anyOutcomeChance(tails, f.chance);
    }
    for (Light& c : candidates) {
        const Family& f = families[c.mask];
        c.family = f.hosts;
        c.chance = f.chance;
        c.explained = !(c.chance < bound);
    }
}

// What a match decided of each candidate, in rank order (its entry, the
// hosts of its family, whether chance explains it), for telling whether
// two weighings of the same candidates decided alike.
using Decisions = std::vector<std::tuple<uint32_t, size_t, bool>>;

// The scale of a match: the index's own counts, or those the caller gives
// for candidates found elsewhere.
enum class Counts { Own, Given };

// The same-host candidates (the first `same` of all), joined into the
// hosts they are, with the other candidates that share group 0 (a host's
// other states, which may share less with the presented line): their
// groups, by their places in all, and in *r the hosts and, for one host,
// every row of it, the newest first.
Groups joinSameHosts(const PieceStore& store, const StoreScale& scale, const std::vector<Light>& all, size_t same, const MatchOptions& options,
                     MatchResult* r) {
    std::vector<uint32_t> sameHost;
    for (size_t i = 0; i < all.size(); ++i)
        if (i < same || all[i].share.identity) sameHost.push_back(all[i].entry);
    Groups groups(sameHost.size());
    if (same > 0) joinHosts(store, scale, sameHost, options.chanceBound, options, groups);
    std::vector<size_t> roots;
    for (size_t i = 0; i < same; ++i) roots.push_back(groups.find(i));
    std::sort(roots.begin(), roots.end());
    r->hosts = static_cast<size_t>(std::unique(roots.begin(), roots.end()) - roots.begin());
    if (r->hosts == 1) {
        std::vector<uint32_t> rows;
        for (size_t i = 0; i < sameHost.size(); ++i)
            if (groups.find(i) == groups.find(0))
                store.forRowsFrom(store.entry(sameHost[i]).firstRow, [&](uint32_t row) { rows.push_back(row); });
        std::sort(rows.rbegin(), rows.rend());
        for (uint32_t row : rows) r->hostRows.push_back(store.tag(row));
    }
    return groups;
}

// The host each of the ranked candidates is, numbered from 0 in their
// order, for the first `same` (the same-host ones) by their groups; -1 for
// the rest.
std::vector<int> hostNumbers(size_t count, size_t same, Groups& groups) {
    std::vector<int> host(count, -1), hostOfRoot(same, -1);
    int hosts = 0;
    for (size_t i = 0; i < same && i < count; ++i) {
        int& h = hostOfRoot[groups.find(i)];
        if (h < 0) h = hosts++;
        host[i] = h;
    }
    return host;
}

// The candidates reported, each with its rows, its comparison and its
// weighing, the same-host ones numbered by the host they are.
void reportCandidates(const PieceStore& store, const std::vector<Light>& all, size_t same, Groups& groups, const LineEntry& presented,
                      const LineEvidence& presentedEvidence, const MatchOptions& options, MatchResult* r) {
    r->candidates.resize(all.size());
    const std::vector<int> host = hostNumbers(all.size(), same, groups);
    for (size_t i = 0; i < all.size(); ++i) {
        const Light& c = all[i];
        const LineEntry& e = store.entry(c.entry);
        MatchCandidate& m = r->candidates[i];
        m.tag = c.tag;
        m.place = e.firstRow;
        store.forRowsFrom(e.firstRow, [&](uint32_t row) { m.rows.push_back(store.tag(row)); });
        if (options.comparisons == MatchOptions::Comparisons::Full)
            m.comparison = compareEvidence(store.evidence(e), presentedEvidence, store.appId());
        else
            store.briefComparison(e, presented, c.share, options.comparisons == MatchOptions::Comparisons::Brief, &m.comparison);
        m.supports = c.supports;
        m.family = c.family;
        m.chance = c.chance;
        m.explained = c.explained;
        m.host = host[i];
    }
}

// The same in brief: each verdict judged on one comparison, made again for
// each candidate, and the slots it shares those of the stored pieces the
// presented line holds.
void reportBriefly(const PieceStore& store, const std::vector<Light>& all, size_t same, Groups& groups, const LineEntry& presented,
                   std::vector<BriefCandidate>* out) {
    out->resize(all.size());
    const std::vector<int> host = hostNumbers(all.size(), same, groups);
    LineComparison verdict;
    for (size_t i = 0; i < all.size(); ++i) {
        const Light& c = all[i];
        const LineEntry& e = store.entry(c.entry);
        BriefCandidate& b = (*out)[i];
        b.tag = c.tag;
        b.place = e.firstRow;
        b.entry = c.entry;
        std::copy(e.values, e.values + kSlotCount, b.values);
        store.briefComparison(e, presented, c.share, false, &verdict);
        b.verdict = verdict.verdict;
        b.verdictCase = verdict.verdictCase;
        b.identityShared = c.share.identity;
        b.adaptersPresent = c.share.adapters;
        b.sharedCount = 0;
        for (int p = 0; p < e.count; ++p)
            if (presented.holds(e.piece(p))) b.sharedSlots[b.sharedCount++] = e.slots[p];
        b.supports = c.supports;
        b.family = c.family;
        b.chance = c.chance;
        b.explained = c.explained;
        b.host = host[i];
    }
}

// The outcome of the ranked candidates, the first `same` of them the same
// host.
void decideOutcome(const std::vector<Light>& all, size_t same, MatchResult* r) {
    r->outcome = MatchOutcome::New;
    if (same > 0) {
        r->outcome = r->hosts == 1 ? MatchOutcome::Known : MatchOutcome::Ambiguous;
        r->decidingCount = same;
    } else if (!all.empty() && tier(all[0]) == 0) {
        r->outcome = all[0].supports;
        r->decidingCount = 1;
    } else {
        r->possible = !all.empty() && all[0].supports != MatchOutcome::New;
    }
}

MatchResult matchIn(const PieceStore& store, const std::string& presented, size_t storedLines, Counts counts, const MatchOptions& options,
                    Decisions* decisions = nullptr, std::vector<BriefCandidate>* brief = nullptr) {
    MatchResult r;
    r.chanceBound = options.chanceBound;
    LineEntry p;
    LineEvidence presentedEvidence;
    Failure failure;
    if (!store.entryOf(presented, true, &p, &failure, &presentedEvidence)) return failed(r, failure);
    r.ok = true;
    r.identifiesNothing = p.count == 0;
    r.storedLines = std::max(storedLines, store.rows());
    const double n = static_cast<double>(r.storedLines);
    // An index counts its own pieces unless the caller gives the store's.
    const bool own = counts == Counts::Own && options.identityPieces == kUnknownPieces && options.adapterPieces == kUnknownPieces;
    const StoreScale scale = own ? scaleOf(store, n) : scaleGiven(store, n, options.identityPieces, options.adapterPieces, p.adapters());
    std::vector<Light> all = gather(store, p, options);
    weigh(store, scale, p, options, all);
    r.candidateCount = all.size();
    for (const Light& c : all) r.candidateRows += store.entry(c.entry).rows;
    size_t same = 0;
    for (const Light& c : all) same += tier(c) == 0 && c.supports == MatchOutcome::Known;
    rank(all);
    if (decisions)
        for (const Light& c : all) decisions->emplace_back(c.entry, c.family, c.explained);
    Groups groups = joinSameHosts(store, scale, all, same, options, &r);
    all.resize(std::min(all.size(), std::max(options.report, same + 1)));
    all.shrink_to_fit();
    if (brief)
        reportBriefly(store, all, same, groups, p, brief);
    else
        reportCandidates(store, all, same, groups, p, presentedEvidence, options, &r);
    decideOutcome(all, same, &r);
    return r;
}

}  // namespace

bool validChanceBound(double bound) { return bound > 0 && bound < 1; }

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

int matchRank(const LineComparison& c) { return rankOf(supportsOf(c)); }

LineIndex::LineIndex(std::string appId) : m_store(std::make_unique<PieceStore>(std::move(appId))) {}
LineIndex::~LineIndex() = default;
LineIndex::LineIndex(LineIndex&& other) noexcept = default;
LineIndex& LineIndex::operator=(LineIndex&& other) noexcept = default;

const PieceStore& piecesOf(const LineIndex& index) { return *index.m_store; }

bool LineIndex::add(const std::string& line, std::string* error) { return add(line, static_cast<int64_t>(size()), error); }
bool LineIndex::add(const std::string& line, int64_t tag, std::string* error) {
    Failure failure;
    if (add(line, tag, &failure)) return true;
    *error = failure.words;
    return false;
}
bool LineIndex::add(const std::string& line, int64_t tag, Failure* failure) { return m_store->add(line, tag, failure); }
void LineIndex::compact() { m_store->layOutPostings(); }
size_t LineIndex::size() const { return m_store->rows(); }
std::string LineIndex::line(size_t index) const { return m_store->text(m_store->entry(m_store->entryOfRow(index))); }
int64_t LineIndex::tag(size_t index) const { return m_store->tag(index); }
size_t LineIndex::placeOfTag(int64_t tag) const {
    // Rows tagged by their numbers, one after another, the usual store:
    // the place the first tag gives, when it holds the tag.
    if (size() > 0) {
        const int64_t guess = tag - m_store->tag(0);
        const size_t at = static_cast<size_t>(guess);
        if (guess >= 0 && at < size() && m_store->tag(at) == tag && (at == 0 || m_store->tag(at - 1) < tag)) return at;
    }
    size_t lo = 0, hi = size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (m_store->tag(mid) < tag)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool LineIndex::identifiesNothing(size_t index) const { return m_store->entry(m_store->entryOfRow(index)).count == 0; }
const std::string& LineIndex::appId() const { return m_store->appId(); }

MatchResult LineIndex::match(const std::string& presented, const MatchOptions& options) const {
    return matchIn(*m_store, presented, 0, Counts::Own, options);
}

MatchResult LineIndex::match(const std::string& presented, size_t storedLines, const MatchOptions& options) const {
    return matchIn(*m_store, presented, storedLines, Counts::Own, options);
}

MatchResult matchBriefly(const LineIndex& index, const std::string& presented, size_t storedLines, const MatchOptions& options,
                         std::vector<BriefCandidate>* candidates) {
    candidates->clear();
    return matchIn(piecesOf(index), presented, storedLines, Counts::Own, options, nullptr, candidates);
}

namespace {

// The candidates indexed in the order of their tags, whatever order they
// came in (a database gives its rows in the order of its plan, or of its
// shards): an index takes the stored lines in the order they were stored,
// and the match breaks ties by it. False, with the error in *failed, for a
// malformed stored line.
bool indexCandidates(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                     const MatchOptions& options, PieceStore& store, MatchResult* result) {
    // In the order of their tags: as given when they come so (a table read
    // in its order), sorted otherwise, each step of it asking the interrupt
    // now and then, as every step of indexing many lines does.
    InterruptTicker tick(options);
    std::vector<size_t> order(candidates.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto before = [&](size_t a, size_t b) { return candidates[a].first < candidates[b].first; };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tick(), before(a, b); });
    store.reserve(candidates.size());
    for (size_t i : order) {
        tick();
        const auto& [tag, line] = candidates[i];
        Failure failure;
        if (store.add(line, tag, &failure)) continue;
        // The presented line's error comes first.
        result->chanceBound = options.chanceBound;
        LineEntry p;
        if (store.entryOf(presented, true, &p, &failure)) failure.words = "the stored line tagged " + std::to_string(tag) + ": " + failure.words;
        failed(*result, failure);
        return false;
    }
    return true;
}

// The presented line's entry and piece names, and its counts checked;
// false with the error in *r otherwise.
bool presentedWithCounts(const PieceStore& store, const std::string& presented, const std::vector<size_t>& pieceRows, LineEntry* p,
                         std::vector<std::string>* names, Failure* failure) {
    LineEvidence evidence;
    if (!store.entryOf(presented, true, p, failure, &evidence)) return false;
    if (pieceRows.size() != p->count) {
        *failure = failureOf(FailureKind::Malformed, "the presented line has " + std::to_string(p->count) + " pieces of evidence, but " +
                                                         std::to_string(pieceRows.size()) + " counts of rows were given");
        return false;
    }
    *names = evidence.pieceNames();
    return true;
}

// The pieces whose stored lines must be read, pairMask holding the pieces
// that stored lines sharing two pieces or more hold. N is taken as no more
// than the full match takes it (the most of storedLines and the counts): a
// smaller N makes every chance smaller, so that no piece that may matter is
// left unread. (The holders of a piece weigh the candidates that hold it
// too, when they are a family's: matchIndexed() weighs them at both ends.)
uint32_t readMask(const PieceStore& store, const LineEntry& p, const std::vector<size_t>& pieceRows, size_t storedLines, uint32_t pairMask,
                  const MatchOptions& options) {
    size_t n = storedLines;
    for (size_t rows : pieceRows) n = std::max(n, rows);
    const StoreScale scale = scaleGiven(store, static_cast<double>(n), options.identityPieces, options.adapterPieces, p.adapters());
    uint32_t mask = 0;
    for (int k = 0; k < p.count; ++k) {
        const bool identity = p.identity && k == 0;
        const size_t rows = pieceRows[k];
        if (rows == 0) continue;
        // The lines that share only this piece give an outcome as a family
        // that chance does not explain (their one chance is no smaller).
        bool read = poissonAtLeast(scale.expectedHolders(p.piece(k)), rows) < options.chanceBound;
        // Group 0's other holders join the same-host candidates into hosts
        // (a host's older states), and only a candidate that shares two
        // pieces or more, or one that chance does not explain, can be one.
        read = read || (identity && pairMask != 0);
        if (read) mask |= 1u << k;
    }
    return mask;
}

// The pieces of the presented line that the entries sharing two of them or
// more hold; shared[e] the pieces entry e shares.
uint32_t piecesOfPairs(const PieceStore& store, const LineEntry& p, std::vector<uint8_t>* shared, size_t* read) {
    shared->assign(store.entries(), 0);
    for (int k = 0; k < p.count; ++k)
        store.forHolders(p.piece(k), [&](uint32_t e) {
            read[k] += store.entry(e).rows;
            ++(*shared)[e];
        });
    uint32_t mask = 0;
    for (int k = 0; k < p.count; ++k)
        store.forHolders(p.piece(k), [&](uint32_t e) {
            if ((*shared)[e] >= 2) mask |= 1u << k;
        });
    return mask;
}

}  // namespace

MatchResult matchCandidates(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                            size_t storedLines, const std::string& appId, const MatchOptions& options) {
    PieceStore store(appId);
    MatchResult r;
    if (!indexCandidates(presented, candidates, options, store, &r)) return r;
    return matchIn(store, presented, storedLines, Counts::Given, options);
}

PiecesToRead piecesToRead(const std::string& presented, const std::vector<size_t>& pieceRows, size_t storedLines,
                          const std::vector<std::string>& pairLines, const std::string& appId, const MatchOptions& options) {
    PiecesToRead r;
    PieceStore store(appId);
    Failure failure;
    for (size_t i = 0; i < pairLines.size(); ++i)
        if (!store.add(pairLines[i], static_cast<int64_t>(i), &failure)) {
            failure.words = "the stored line " + std::to_string(i + 1) + " that shares two pieces: " + failure.words;
            return failed(r, failure);
        }
    LineEntry p;
    std::vector<std::string> names;
    if (!presentedWithCounts(store, presented, pieceRows, &p, &names, &failure)) return failed(r, failure);
    std::vector<uint8_t> shared;
    size_t read[kMostPieces] = {};
    r.ok = true;
    r.mask = readMask(store, p, pieceRows, storedLines, piecesOfPairs(store, p, &shared, read), options);
    return r;
}

MatchResult matchIndexed(const std::string& presented, const std::vector<std::pair<int64_t, std::string>>& candidates,
                         const std::vector<size_t>& pieceRows, size_t storedLines, const std::string& appId, const MatchOptions& options) {
    PieceStore store(appId);
    MatchResult r;
    if (!indexCandidates(presented, candidates, options, store, &r)) return r;
    r.chanceBound = options.chanceBound;
    LineEntry p;
    std::vector<std::string> names;
    Failure failure;
    if (!presentedWithCounts(store, presented, pieceRows, &p, &names, &failure)) return failed(r, failure);
    // The rows read that hold each piece, and those that share two pieces
    // or more, which the rows counted count once a piece.
    std::vector<uint8_t> shared;
    size_t read[kMostPieces] = {};
    const uint32_t mask = readMask(store, p, pieceRows, storedLines, piecesOfPairs(store, p, &shared, read), options);
    size_t again = 0;
    for (uint32_t e = 0; e < store.entries(); ++e)
        if (shared[e] >= 2) again += (shared[e] - 1) * size_t{store.entry(e).rows};
    size_t sharing = 0;
    bool unread = false;
    for (int k = 0; k < p.count; ++k) {
        sharing += pieceRows[k];
        unread = unread || read[k] < pieceRows[k];
        if (read[k] > pieceRows[k] || ((mask >> k) & 1u && read[k] != pieceRows[k])) {
            return failed(r, failureOf(FailureKind::Malformed, "the stored lines given hold " + names[k] + " in " + std::to_string(read[k]) +
                                                                    " rows, but " + std::to_string(pieceRows[k]) + " rows were counted" +
                                                                    ((mask >> k) & 1u ? " (its rows must all be given)" : "")));
        }
    }
    // The rows that share a piece, as the full match would read them.
    const size_t n = std::max(storedLines, sharing - again);
    if (!unread) return matchIn(store, presented, n, Counts::Given, options);
    // A piece whose lines were left unread is held by as few texts as were
    // read and as many as that and the rows unread make: weighed at both
    // ends, every decision that more holders can only make likelier or
    // rarer comes out the same at both, or the lines must be read.
    Decisions fewest, most;
    const MatchResult least = matchIn(store, presented, n, Counts::Given, options, &fewest);
    for (int k = 0; k < p.count; ++k) store.countUnread(p.piece(k), pieceRows[k] - read[k]);
    MatchResult result = matchIn(store, presented, n, Counts::Given, options, &most);
    const auto hostsOf = [](const MatchResult& m) {
        std::vector<int> hosts;
        for (const MatchCandidate& c : m.candidates) hosts.push_back(c.host);
        return hosts;
    };
    if (fewest != most || least.outcome != result.outcome || least.hosts != result.hosts || least.hostRows != result.hostRows ||
        hostsOf(least) != hostsOf(result)) {
        MatchResult asked;
        asked.chanceBound = options.chanceBound;
        return failed(asked, failureOf(FailureKind::ReadEveryPiece, "the lines of every piece must be read: those left unread could change "
                                                                     "a decision of the match, as holders of a family's piece"));
    }
    return result;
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
