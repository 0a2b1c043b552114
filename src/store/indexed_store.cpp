// A store read into an index, with each line's row and label.
#include "indexed_store.h"

#include <algorithm>

#include "piece_store.h"

namespace machineid {

// Answers matches with row numbers and labels by keeping two parallel tables: place i of the index
// and entry i of the labels belong to the same stored line, and the line's tag is its row number.
// Rows enter through add(), directly or through the callback that taker() hands to the store
// reader. A whole store can be read once for many matches, or a single line matched in one pass
// that indexes just the rows sharing a piece with it.
StoreMatch IndexedStore::match(const std::string& line, const MatchOptions& options) const { return match(line, options, index.size()); }

StoreMatch IndexedStore::match(const std::string& line, const MatchOptions& options, size_t storedLines) const {
    StoreMatch m;
    m.result = matchBriefly(index, line, storedLines, options, &m.candidates);
    m.storedLines = std::max(storedLines, index.size());
    m.rows.reserve(m.candidates.size());
    m.otherRows.reserve(m.candidates.size());
    labels.prefetch(m.candidates);
    const PieceStore& pieces = piecesOf(index);
    for (const BriefCandidate& c : m.candidates) {
        m.rows.push_back(row(c.place));
        std::vector<StoredRow> others;
        // Starts after the candidate's own place, whose row is already in m.rows: a text in rows
        // 2, 5 and 9 gives 2 there and 5 and 9 here.
        pieces.forRowsFrom(pieces.nextRow(c.place), [&](uint32_t r) { others.push_back(row(r)); });
        m.otherRows.push_back(std::move(others));
    }
    for (int64_t tag : m.result.hostRows) m.hostRows.push_back(byTag(tag));
    return m;
}

StoredRow IndexedStore::byTag(int64_t tag) const {
    // The rows were added in order, so their tags ascend.
    return row(index.placeOfTag(tag));
}

bool IndexedStore::add(const std::string& line, const std::string& label, size_t row, Failure* failure) {
    // Tags must rise strictly for byTag() to find a row: after row 7, row 7 again is refused and
    // row 9 is taken, since gaps are allowed.
    if (index.size() > 0 && static_cast<int64_t>(row) <= index.tag(index.size() - 1)) {
        *failure = failureOf(FailureKind::Malformed, "it is not after the last row, " + std::to_string(index.tag(index.size() - 1)));
        return false;
    }
    // The label follows only once the index has taken the line; a label pushed for a refused line
    // would shift all later labels by one place.
    if (!index.add(line, static_cast<int64_t>(row), failure)) return false;
    labels.push_back(label);
    return true;
}

std::string wordsWithHint(const Failure& failure, const std::string& appIdHint) {
    return failure.kind == FailureKind::AppIdNeeded ? failure.words + appIdHint : failure.words;
}

StoreRowTaker IndexedStore::taker(const std::string& appIdHint) {
    // The callback holds a pointer to this store, so the store must outlive it and stay where it
    // is; the hint is copied.
    return [this, appIdHint](size_t number, const StoreRow& row, std::string* why) {
        Failure failure;
        if (!row.hasLine || add(row.line, row.label, number, &failure)) return true;
        *why = wordsWithHint(failure, appIdHint);
        return false;
    };
}

bool readIndexedStore(const std::string& path, IndexedStore* store, const std::string& appIdHint, std::string* error, TornRow* torn) {
    if (!readStore(path, store->taker(appIdHint), error, torn)) return false;
    store->index.compact();
    return true;
}

bool matchInOnePass(const std::string& path, const std::string& presented, const std::string& appId, const MatchOptions& options,
                    const std::string& appIdHint, StoreMatch* m, std::string* error, TornRow* torn, bool* presentedBad) {
    IndexedStore store(appId);
    // The presented line's error before the store is read.
    LineEntry p;
    Failure failure;
    *presentedBad = !piecesOf(store.index).entryOf(presented, true, &p, &failure);
    if (*presentedBad) {
        *error = failure.words;
        return false;
    }
    // Each row's line checked as the index takes it and its pieces
    // counted, the rows that share a piece with the presented line kept;
    // the match over those, in a store of the rows and pieces counted.
    size_t rows = 0, identities = 0, adapters = 0;
    const bool read = readStore(
        path,
        [&](size_t number, const StoreRow& row, std::string* why) {
            if (!row.hasLine) return true;
            LineEntry e;
            Failure failure;
            if (!piecesOf(store.index).entryOf(row.line, false, &e, &failure)) {
                *why = wordsWithHint(failure, appIdHint);
                return false;
            }
            // Counted before the test for a shared piece, so rows that are not kept still count.
            ++rows;
            identities += e.identity ? 1 : 0;
            adapters += static_cast<size_t>(e.adapters());
            for (int k = 0; k < p.count; ++k)
                if (e.holds(p.piece(k))) {
                    // Returns at the first shared piece, so a row sharing several is added once.
                    if (store.add(row.line, row.label, number, &failure)) return true;
                    *why = failure.words;
                    return false;
                }
            return true;
        },
        error, torn);
    if (!read) return false;
    MatchOptions counted = options;
    counted.identityPieces = identities;
    counted.adapterPieces = adapters;
    *m = store.match(presented, counted, rows);
    return true;
}

}  // namespace machineid
