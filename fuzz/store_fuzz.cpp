// The stored-lines parser and the match on arbitrary bytes: the first row is
// the presented line, the others a store. A row is taken or refused with a
// reason, never both; the index of the rows and the same rows handed in as
// candidates with the store's counts of pieces give the same outcome and
// the same candidates, each supporting what its comparison says; the reconcile of the store
// names every line's host, duplicate and families by a line at or before
// the first of its group, each join held to its bound.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "machineid/line_match.h"
#include "machineid/line_reconcile.h"
#include "machineid/store_file.h"
#include "piece_store.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string presented = input.substr(0, cut);
    LineIndex index;
    std::vector<std::pair<int64_t, std::string>> rows;
    for (size_t at = cut == std::string::npos ? input.size() : cut + 1; at < input.size();) {
        const size_t end = std::min(input.find('\n', at), input.size());
        StoreRow row;
        std::string error;
        const bool ok = parseStoreRow(input.substr(at, end - at), &row, &error);
        if (ok == !error.empty()) abort();
        at = end + 1;
        if (!ok || !row.hasLine) continue;
        std::string indexError;
        const int64_t tag = static_cast<int64_t>(index.size());
        if (index.add(row.line, tag, &indexError) == !indexError.empty()) abort();
        if (indexError.empty()) rows.emplace_back(tag, row.line);
    }
    // A database gives the store's counts of pieces with its candidates.
    MatchOptions counts;
    counts.identityPieces = piecesOf(index).identityPieces();
    counts.adapterPieces = piecesOf(index).adapterPieces();
    const MatchResult a = matchCandidates(presented, rows, rows.size(), std::string(), counts);
    const MatchResult b = index.match(presented);
    if (a.ok != b.ok || a.outcome != b.outcome || a.candidates.size() != b.candidates.size() || a.decidingCount != b.decidingCount) abort();
    for (size_t i = 0; i < a.candidates.size(); ++i)
        if (a.candidates[i].tag != b.candidates[i].tag || a.candidates[i].chance != b.candidates[i].chance) abort();
    // What each candidate supports in the match is what its comparison
    // says: one rule.
    for (const MatchCandidate& c : b.candidates)
        if (supportsOf(c.comparison) != c.supports) abort();
    const Reconciliation r = reconcile(index);
    if (r.lines.size() != index.size()) abort();
    for (size_t i = 0; i < r.lines.size(); ++i) {
        const ReconciledLine& line = r.lines[i];
        if (line.host > i || r.lines[line.host].host != line.host) abort();
        if (line.duplicateOf > i || index.line(line.duplicateOf) != index.line(i)) abort();
        if (line.cloneFamily > line.host || line.reimageFamily > line.host) abort();
        // Hosts are held to the bound, families to the bound over the store.
        if (!(line.hostChance >= 0 && line.hostChance < r.chanceBound)) abort();
        for (double chance : {line.cloneChance, line.reimageChance})
            if (!(chance >= 0 && chance < r.joinBound)) abort();
    }
    return 0;
}
