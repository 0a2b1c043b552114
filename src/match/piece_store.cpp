// Stored lines as entries of numbers, their pieces and postings.
#include "piece_store.h"

#include <algorithm>
#include <new>
#include <utility>

#include "share_verdict.h"

namespace machineid {


namespace {

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// Room for more, growing geometrically, so that a later push_back cannot
// fail half way.
template <class Table>
void roomFor(Table& v, size_t more) {
    if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, v.capacity() * 2));
}

uint64_t textHash(const LineEntry& e) {
    uint64_t h = 0;
    for (uint32_t v : e.values) h = mix(h ^ v);
    return h;
}

}  // namespace

Piece LineEntry::piece(int k) const {
    const int slot = slots[k];
    return (kind == LineKind::AppSpecific ? kAppBit : 0) | (slot == kIdentitySlot ? kIdentityBit : 0) | values[slot];
}

bool LineEntry::holds(Piece p) const {
    for (int k = 0; k < count; ++k)
        if (piece(k) == p) return true;
    return false;
}

bool LineEntry::sameText(const LineEntry& other) const { return std::equal(values, values + kSlotCount, other.values); }

Share shareOf(const LineEntry& a, const LineEntry& b) {
    Share s;
    if (a.kind != b.kind) return s;
    for (int k = 0; k < a.count; ++k) {
        if (!b.holds(a.piece(k))) continue;
        if (a.slots[k] == kIdentitySlot)
            s.identity = true;
        else
            ++s.adapters;
    }
    return s;
}

namespace {

// Whether a line that is of no kind known had its letters turned to one
// case: every plain line holds both cases (its volume group does), and an
// app line of one case is a chance of about one in a billion.
bool caseChanged(const std::string& line) {
    bool lower = false, upper = false;
    for (char c : line) {
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    return lower != upper;
}

}  // namespace

PieceStore::PieceStore(std::string appId) : m_appId(std::move(appId)) {}

bool PieceStore::entryOf(const std::string& line, bool presented, LineEntry* out, Failure* failure, LineEvidence* evidence) const {
    LineEvidence ev = lineEvidence(line, m_appId);
    if (!ev.ok) {
        *failure = failureOf(FailureKind::Malformed, ev.error);
        return false;
    }
    if (!ev.known) {
        // Without its app ID, no group of an app line can be told to stand
        // for a source: the line would come out new against any store, or
        // a store of them would look empty.
        if (presented && caseChanged(line))
            *failure = failureOf(FailureKind::Malformed,
                                 "its letters are not in the case the tool wrote them (Base64 tells upper from lower case): "
                                 "was it lowercased or uppercased?");
        else if (!m_appId.empty())
            *failure = failureOf(FailureKind::Malformed, presented ? "the line is neither a plain line nor an app-specific line of the app ID given"
                                                                   : "neither a plain line nor an app-specific line of the app ID given");
        else
            *failure = failureOf(FailureKind::AppIdNeeded,
                                 presented ? "the line is an app-specific line (or not from this tool on Linux): give its app ID to match it"
                                           : "an app-specific line (or not from this tool on Linux): give the app ID of the store's lines");
        return false;
    }
    LineEntry e;
    for (int k = 0; k < kSlotCount; ++k) e.values[k] = groupValue(ev.line.groups[k]);
    e.kind = ev.kind;
    e.identity = ev.identity;
    for (int k : ev.pieceSlots()) e.slots[e.count++] = static_cast<uint8_t>(k);
    *out = e;
    if (evidence) *evidence = std::move(ev);
    return true;
}

// A place of the text table: its entry's index in the low half, the low
// half of its text's hash in the high, so that a probe reads the entries
// of texts whose hash agrees alone, and the table grows without reading
// any.
namespace {

constexpr uint64_t kNoText = UINT64_MAX;

uint64_t textPlace(uint32_t hash, uint32_t index) { return static_cast<uint64_t>(hash) << 32 | index; }
uint32_t hashOfPlace(uint64_t place) { return static_cast<uint32_t>(place >> 32); }
uint32_t indexOfPlace(uint64_t place) { return static_cast<uint32_t>(place); }

}  // namespace

uint32_t PieceStore::findText(const LineEntry& e) const {
    if (m_textTable.empty()) return kNoIndex;
    const size_t mask = m_textTable.size() - 1;
    const uint32_t hash = static_cast<uint32_t>(textHash(e));
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t place = m_textTable[at];
        if (place == kNoText) return kNoIndex;
        if (hashOfPlace(place) == hash && m_entries[indexOfPlace(place)].sameText(e)) return indexOfPlace(place);
    }
}

void PieceStore::placeText(uint32_t hash, uint32_t index) {
    const size_t mask = m_textTable.size() - 1;
    size_t at = hash & mask;
    while (m_textTable[at] != kNoText) at = (at + 1) & mask;
    m_textTable[at] = textPlace(hash, index);
}

void PieceStore::reserve(size_t more) {
    if (more == 0) return;
    m_rows.reserve(m_rows.size() + more);
    m_entries.reserve(m_entries.size() + more);
    if ((m_entries.size() + more) * 2 > m_textTable.size()) growTexts((m_entries.size() + more) * 2);
}

void PieceStore::growTexts(size_t least) {
    size_t size = std::max<size_t>(64, m_textTable.size() * 2);
    while (size < least) size *= 2;
    LargeTable<uint64_t> old(size, kNoText);
    old.swap(m_textTable);
    for (uint64_t place : old)
        if (place != kNoText) placeText(hashOfPlace(place), indexOfPlace(place));
}

uint32_t PieceStore::headOf(Piece p) const {
    if (m_pieceTable.empty()) return kNoIndex;
    const size_t mask = m_pieceTable.size() - 1;
    for (size_t at = mix(p) & mask;; at = (at + 1) & mask) {
        const Postings& slot = m_pieceTable[at];
        if (slot.head == kNoIndex || slot.piece == p) return slot.head;
    }
}

uint32_t PieceStore::holders(Piece p) const {
    if (m_pieceTable.empty()) return 0;
    const size_t mask = m_pieceTable.size() - 1;
    for (size_t at = mix(p) & mask;; at = (at + 1) & mask) {
        const Postings& slot = m_pieceTable[at];
        if (slot.head == kNoIndex) return 0;
        if (slot.piece == p) return slot.count;
    }
}

void PieceStore::countUnread(Piece p, size_t more) {
    if (more == 0 || m_pieceTable.empty()) return;
    Postings* slot = slotOf(p);
    if (slot->head == kNoIndex) return;  // held by none read: no decision weighs it
    slot->count = static_cast<uint32_t>(std::min<size_t>(size_t{slot->count} + more, UINT32_MAX));
}

PieceStore::Postings* PieceStore::slotOf(Piece p) {
    const size_t mask = m_pieceTable.size() - 1;
    for (size_t at = mix(p) & mask;; at = (at + 1) & mask) {
        Postings& slot = m_pieceTable[at];
        if (slot.head == kNoIndex || slot.piece == p) return &slot;
    }
}

void PieceStore::growPieces() {
    LargeTable<Postings> old = std::move(m_pieceTable);
    m_pieceTable.assign(std::max<size_t>(64, old.size() * 2), Postings{0, kNoIndex, 0});
    for (const Postings& p : old)
        if (p.head != kNoIndex) *slotOf(p.piece) = p;
}

uint32_t PieceStore::commonest(const LineEntry& a, const LineEntry& b) const {
    uint32_t most = 0;
    for (int k = 0; k < a.count; ++k)
        if (b.holds(a.piece(k))) most = std::max(most, holders(a.piece(k)));
    return most;
}

bool PieceStore::add(const std::string& line, int64_t tag, Failure* failure) {
    LineEntry e;
    if (!entryOf(line, false, &e, failure)) return false;
    if (m_links.size() >= std::max<size_t>(size_t{1} << 15, 2 * m_linksLaidOut)) layOutPostings();
    if (m_rows.size() >= kNoIndex - 1) throw std::bad_alloc();
    // Room first, so that running out of memory leaves the store as it was.
    roomFor(m_rows, 1);
    uint32_t index = findText(e);
    if (index == kNoIndex) {
        if ((m_entries.size() + 1) * 2 > m_textTable.size()) growTexts();
        if ((m_piecesUsed + e.count) * 2 > m_pieceTable.size()) growPieces();
        roomFor(m_entries, 1);
        roomFor(m_links, e.count);
        index = static_cast<uint32_t>(m_entries.size());
        for (int k = 0; k < e.count; ++k) {
            Postings* slot = slotOf(e.piece(k));
            if (slot->head == kNoIndex) {
                slot->piece = e.piece(k);
                slot->count = 0;
                ++m_piecesUsed;
            }
            m_links.push_back({index, slot->head});
            slot->head = static_cast<uint32_t>(m_links.size() - 1);
            ++slot->count;
        }
        m_entries.push_back(e);
        placeText(static_cast<uint32_t>(textHash(e)), index);
    }
    const uint32_t row = static_cast<uint32_t>(m_rows.size());
    m_rows.push_back({tag, index, kNoIndex});
    LineEntry& entry = m_entries[index];
    if (entry.lastRow != kNoIndex) m_rows[entry.lastRow].next = row;
    if (entry.firstRow == kNoIndex) entry.firstRow = row;
    entry.lastRow = row;
    ++entry.rows;
    m_identityPieces += entry.identity ? 1 : 0;
    m_adapterPieces += static_cast<size_t>(entry.adapters());
    return true;
}

void PieceStore::layOutPostings() {
    if (m_links.size() == m_linksLaidOut) return;
    // Each piece's run: counted, then filled from the newest holder down.
    // Nothing changes until both tables are had (they may not be).
    LargeTable<uint32_t> at(m_pieceTable.size(), 0);
    LargeTable<Link> links(m_links.size());
    // The place in the table of each entry's pieces, found once, entry
    // after entry.
    LargeTable<uint32_t> places(m_links.size());
    size_t n = 0;
    for (const LineEntry& e : m_entries)
        for (int k = 0; k < e.count; ++k) ++at[places[n++] = static_cast<uint32_t>(slotOf(e.piece(k)) - m_pieceTable.data())];
    uint32_t start = 0;
    for (uint32_t& place : at) {
        const uint32_t count = place;
        place = start;
        start += count;
    }
    for (size_t place = 0; place < at.size(); ++place)
        if (m_pieceTable[place].head != kNoIndex) m_pieceTable[place].head = at[place];
    for (uint32_t e = static_cast<uint32_t>(m_entries.size()); e-- > 0;) {
        n -= m_entries[e].count;
        for (int k = 0; k < m_entries[e].count; ++k) {
            const uint32_t link = at[places[n + k]]++;
            links[link] = {e, link + 1};
        }
    }
    // Each run's last link ends it.
    for (size_t place = 0; place < at.size(); ++place)
        if (m_pieceTable[place].head != kNoIndex) links[at[place] - 1].next = kNoIndex;
    m_links = std::move(links);
    m_linksLaidOut = m_links.size();
}

LineEvidence PieceStore::evidence(const LineEntry& e) const {
    LineEvidence ev;
    for (int k = 0; k < kSlotCount; ++k) {
        groupOfValue(e.values[k], &ev.line.groups[k]);
        if (ev.line.groups[k].empty()) throw std::bad_alloc();
    }
    ev.line.ok = ev.ok = ev.known = true;
    ev.kind = e.kind;
    ev.identity = e.identity;
    ev.standsForSource[kIdentitySlot] = e.identity;
    ev.adapterSlots.assign(e.slots + (e.identity ? 1 : 0), e.slots + e.count);
    // Every place of a repeated adapter group stands for its source.
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k)
        for (int slot : ev.adapterSlots) ev.standsForSource[k] = ev.standsForSource[k] || e.values[k] == e.values[slot];
    return ev;
}

void PieceStore::briefComparison(const LineEntry& stored, const LineEntry& presented, const Share& share, bool storedSide,
                                 LineComparison* c) const {
    c->ok = true;
    c->kinds[0] = stored.kind;
    c->kinds[1] = presented.kind;
    c->evidenceKnown = true;
    c->equal = stored.sameText(presented);
    c->identityEqual = stored.values[kIdentitySlot] == presented.values[kIdentitySlot];
    c->identityShared = share.identity;
    c->adaptersInFirst = stored.adapters();
    c->adaptersPresent = share.adapters;
    judgeShare(*c);
    if (!storedSide) return;
    c->lines[0].ok = true;
    for (int k = 0; k < kSlotCount; ++k) {
        groupOfValue(stored.values[k], &c->lines[0].groups[k]);
        if (c->lines[0].groups[k].empty()) throw std::bad_alloc();
    }
    LineEvidence& ev = c->evidence[0];
    ev.ok = ev.known = true;
    ev.kind = stored.kind;
    ev.identity = stored.identity;
    ev.adapterSlots.assign(stored.slots + (stored.identity ? 1 : 0), stored.slots + stored.count);
    c->shared[0][kIdentitySlot] = share.identity;
    // Every place of a shared adapter group.
    for (int p = stored.identity ? 1 : 0; p < stored.count; ++p) {
        if (!presented.holds(stored.piece(p))) continue;
        for (int k = kFirstAdapterSlot; k < kSlotCount; ++k)
            c->shared[0][k] = c->shared[0][k] || stored.values[k] == stored.values[stored.slots[p]];
    }
}

std::string PieceStore::text(const LineEntry& e) const {
    std::string out;
    out.reserve(kLineChars);
    appendText(e, &out);
    return out;
}

void PieceStore::appendText(const LineEntry& e, std::string* out) const { appendLineOfValues(e.values, out); }

}  // namespace machineid
