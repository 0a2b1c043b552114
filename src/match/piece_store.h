// Stored lines parsed once into fixed-size values: each distinct text is
// one entry (exact duplicates are rows of it), its pieces of evidence are
// numbers, and each piece keeps the entries that hold it (its postings).
// Rows and entries are only ever appended; an add may grow the tables, so
// the store is used by one thread at a time while lines are added, and
// matches may run in several at once between adds.
#ifndef MACHINEID_PIECE_STORE_H
#define MACHINEID_PIECE_STORE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "machineid/line_evidence.h"
#include "machineid/line_match.h"
#include "machineid/source_failure.h"
#include "large_pages.h"

namespace machineid {

// A piece of evidence as a number: its group's 24-bit value, with a bit for
// group 0 and a bit for app lines, so that pieces of different kinds or
// places never meet.
using Piece = uint32_t;
constexpr Piece kIdentityBit = 1u << 24;
constexpr Piece kAppBit = 1u << 25;
inline bool isIdentityPiece(Piece p) { return (p & kIdentityBit) != 0; }
inline bool isAppPiece(Piece p) { return (p & kAppBit) != 0; }
inline uint32_t textOfPiece(Piece p) { return p & 0xFFFFFFu; }
constexpr uint32_t kNoIndex = UINT32_MAX;
constexpr int kMostPieces = kSlotCount - 1;

struct LineEntry {
    uint32_t values[kSlotCount] = {};  // each group's value
    uint8_t slots[kMostPieces] = {};   // the slot of each piece: group 0 first, then the adapters in line order
    uint8_t count = 0;                 // pieces
    bool identity = false;             // the first piece is group 0
    LineKind kind = LineKind::Plain;
    uint32_t firstRow = kNoIndex, lastRow = kNoIndex, rows = 0;

    int adapters() const { return count - (identity ? 1 : 0); }
    int bitsPerPiece() const { return kind == LineKind::AppSpecific ? 24 : 16; }
    Piece piece(int k) const;
    bool holds(Piece p) const;
    bool sameText(const LineEntry& other) const;
};

// What two entries of one kind share.
struct Share {
    bool identity = false;
    int adapters = 0;
    int pieces() const { return (identity ? 1 : 0) + adapters; }
};
Share shareOf(const LineEntry& a, const LineEntry& b);

class PieceStore {
public:
    explicit PieceStore(std::string appId = std::string());
    PieceStore(const PieceStore&) = delete;
    PieceStore& operator=(const PieceStore&) = delete;
    PieceStore(PieceStore&&) = default;
    PieceStore& operator=(PieceStore&&) = default;

    const std::string& appId() const { return m_appId; }

    // The entry of a line, not added; false, with what is wrong in *failure,
    // for a malformed line or app ID (Malformed) or a line whose pieces
    // cannot be told without its app ID (AppIdNeeded), worded for a
    // presented line or a stored one; its evidence too when asked. Throws
    // std::bad_alloc.
    bool entryOf(const std::string& line, bool presented, LineEntry* out, Failure* failure, LineEvidence* evidence = nullptr) const;
    // Adds a row; false, with *failure, as entryOf().
    bool add(const std::string& line, int64_t tag, Failure* failure);
    // Room for this many more rows, each maybe of a text of its own, so
    // that adding them never grows a table in one long step.
    void reserve(size_t more);
    // Lays each piece's holders out one after another in memory, newest
    // first as they are linked, so that a walk of them reads one stretch
    // rather than a place a holder; an add does it by itself each time the
    // links have doubled, and a caller that has added many lines at once
    // does it for those since.
    void layOutPostings();

    size_t rows() const { return m_rows.size(); }
    // The pieces of each kind that the rows hold: the rows with an
    // identity, and their adapters.
    size_t identityPieces() const { return m_identityPieces; }
    size_t adapterPieces() const { return m_adapterPieces; }
    size_t entries() const { return m_entries.size(); }
    const LineEntry& entry(uint32_t e) const { return m_entries[e]; }
    uint32_t entryOfRow(size_t row) const { return m_rows[row].entry; }
    int64_t tag(size_t row) const { return m_rows[row].tag; }
    uint32_t nextRow(size_t row) const { return m_rows[row].next; }  // of the same entry, kNoIndex after its last
    // A row and the later rows of its entry, in the order added, through
    // f(row): given an entry's first row, all its rows.
    template <class F>
    void forRowsFrom(size_t row, F f) const {
        for (uint32_t r = static_cast<uint32_t>(row); r != kNoIndex; r = m_rows[r].next) f(r);
    }

    // The entries that hold a piece, newest first, through f(entry); and
    // how many there are.
    template <class F>
    void forHolders(Piece p, F f) const {
        for (uint32_t at = headOf(p); at != kNoIndex; at = m_links[at].next) f(m_links[at].entry);
    }
    // The entries that hold any of n pieces, once each and newest first,
    // through f(entry, mask) with bit k of mask for the k-th piece: the
    // lists, each newest first, merged, their heads read side by side.
    template <class F>
    void forHoldersOfAny(const Piece* pieces, int n, F f) const {
        uint32_t at[kSlotCount], entry[kSlotCount];
        for (int k = 0; k < n; ++k) {
            at[k] = headOf(pieces[k]);
            entry[k] = at[k] == kNoIndex ? kNoIndex : m_links[at[k]].entry;
        }
        for (;;) {
            uint32_t newest = kNoIndex;
            for (int k = 0; k < n; ++k)
                if (entry[k] != kNoIndex && (newest == kNoIndex || entry[k] > newest)) newest = entry[k];
            if (newest == kNoIndex) return;
            uint32_t mask = 0;
            for (int k = 0; k < n; ++k) {
                if (entry[k] != newest) continue;
                mask |= 1u << k;
                at[k] = m_links[at[k]].next;
                entry[k] = at[k] == kNoIndex ? kNoIndex : m_links[at[k]].entry;
            }
            f(newest, mask);
        }
    }
    // Asks the memory for an entry, or for a row, to be read soon.
    void prefetch(uint32_t e) const {
        // Both of the cache lines an entry may straddle.
        readSoon(&m_entries[e]);
        readSoon(reinterpret_cast<const char*>(&m_entries[e] + 1) - 1);
    }
    void prefetchRow(size_t row) const { readSoon(&m_rows[row]); }
    uint32_t holders(Piece p) const;
    // Counts more holders of a piece held already (texts that are not
    // added, each holding it), as holders() and commonest() give them.
    void countUnread(Piece p, size_t more);
    // The most entries that hold one of the pieces a and b share.
    uint32_t commonest(const LineEntry& a, const LineEntry& b) const;

    // An entry's text, and its evidence as lineEvidence() gives it, from
    // the entry's values without parsing the text again. Throw
    // std::bad_alloc when memory ran out.
    std::string text(const LineEntry& e) const;
    void appendText(const LineEntry& e, std::string* out) const;  // the same, appended to out
    LineEvidence evidence(const LineEntry& e) const;
    // The comparison in brief, or of the verdict alone without the stored
    // line's side (MatchOptions::comparisons), of a stored entry with a
    // presented one of its kind that it shares pieces with, what they share
    // given, into a comparison as it was made.
    void briefComparison(const LineEntry& stored, const LineEntry& presented, const Share& share, bool storedSide, LineComparison* c) const;

private:
    struct Row {
        int64_t tag;
        uint32_t entry;
        uint32_t next;
    };
    struct Postings {
        Piece piece;
        uint32_t head;   // the newest holder's link, kNoIndex for a free place
        uint32_t count;
    };
    uint32_t headOf(Piece p) const;
    Postings* slotOf(Piece p);
    uint32_t findText(const LineEntry& e) const;
    void placeText(uint32_t hash, uint32_t index);
    void growTexts(size_t least = 0);
    void growPieces();

    std::string m_appId;
    LargeTable<LineEntry> m_entries;
    LargeTable<Row> m_rows;
    // Each piece of each entry: the entry, and the link to the next older
    // holder of the same piece.
    struct Link {
        uint32_t entry;
        uint32_t next;
    };
    LargeTable<Link> m_links;
    size_t m_linksLaidOut = 0;  // how many links the last layOutPostings() found
    // Open addressing: entries by their text, postings by their piece.
    LargeTable<uint64_t> m_textTable;
    LargeTable<Postings> m_pieceTable;
    size_t m_piecesUsed = 0;
    size_t m_identityPieces = 0, m_adapterPieces = 0;
};

// The entries, pieces and postings of an index, for the engine's parts
// built on it.
const PieceStore& piecesOf(const LineIndex& index);

}  // namespace machineid

#endif
