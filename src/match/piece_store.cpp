// Stored lines as entries of numbers, their pieces and postings.
#include "piece_store.h"

#include <algorithm>
#include <new>
#include <utility>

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
template <class T>
void roomFor(std::vector<T>& v, size_t more) {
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

uint32_t PieceStore::findText(const LineEntry& e) const {
    if (m_textTable.empty()) return kNoIndex;
    const size_t mask = m_textTable.size() - 1;
    for (size_t at = textHash(e) & mask;; at = (at + 1) & mask) {
        const uint32_t found = m_textTable[at];
        if (found == kNoIndex || m_entries[found].sameText(e)) return found;
    }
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
    std::vector<uint32_t> table(size, kNoIndex);
    const size_t mask = table.size() - 1;
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        size_t at = textHash(m_entries[i]) & mask;
        while (table[at] != kNoIndex) at = (at + 1) & mask;
        table[at] = i;
    }
    m_textTable = std::move(table);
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
    std::vector<Postings> old = std::move(m_pieceTable);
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
    if (m_rows.size() >= kNoIndex - 1) throw std::bad_alloc();
    // Room first, so that running out of memory leaves the store as it was.
    roomFor(m_rows, 1);
    uint32_t index = findText(e);
    if (index == kNoIndex) {
        if ((m_entries.size() + 1) * 2 > m_textTable.size()) growTexts();
        if ((m_piecesUsed + e.count) * 2 > m_pieceTable.size()) growPieces();
        roomFor(m_entries, 1);
        roomFor(m_holderEntry, e.count);
        roomFor(m_nextHolder, e.count);
        index = static_cast<uint32_t>(m_entries.size());
        e.firstPiece = static_cast<uint32_t>(m_holderEntry.size());
        for (int k = 0; k < e.count; ++k) {
            Postings* slot = slotOf(e.piece(k));
            if (slot->head == kNoIndex) {
                slot->piece = e.piece(k);
                slot->count = 0;
                ++m_piecesUsed;
            }
            m_holderEntry.push_back(index);
            m_nextHolder.push_back(slot->head);
            slot->head = static_cast<uint32_t>(m_holderEntry.size() - 1);
            ++slot->count;
        }
        m_entries.push_back(e);
        size_t at = textHash(e) & (m_textTable.size() - 1);
        while (m_textTable[at] != kNoIndex) at = (at + 1) & (m_textTable.size() - 1);
        m_textTable[at] = index;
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

LineEvidence PieceStore::evidence(const LineEntry& e) const {
    LineEvidence ev;
    for (int k = 0; k < kSlotCount; ++k) {
        ev.line.groups[k] = groupOfValue(e.values[k]);
        if (ev.line.groups[k].empty()) throw std::bad_alloc();
    }
    ev.line.ok = ev.ok = ev.known = true;
    ev.kind = e.kind;
    ev.identity = e.identity;
    ev.standsForSource[kIdentitySlot] = e.identity;
    for (int p = e.identity ? 1 : 0; p < e.count; ++p) ev.adapterSlots.push_back(e.slots[p]);
    // Every place of a repeated adapter group stands for its source.
    for (int k = kFirstAdapterSlot; k < kSlotCount; ++k)
        for (int slot : ev.adapterSlots) ev.standsForSource[k] = ev.standsForSource[k] || e.values[k] == e.values[slot];
    return ev;
}

std::string PieceStore::text(const LineEntry& e) const {
    std::string groups[kSlotCount];
    for (int k = 0; k < kSlotCount; ++k) {
        groups[k] = groupOfValue(e.values[k]);
        if (groups[k].empty()) throw std::bad_alloc();
    }
    return joinGroups(groups);
}

}  // namespace machineid
