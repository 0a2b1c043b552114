// The inspector's --match: which stored line a presented line is, over a
// file of stored lines, as text for a terminal or JSON for programs.
#ifndef MACHINEID_MATCH_MODE_H
#define MACHINEID_MATCH_MODE_H

#include <stdio.h>

#include <string>

#include "indexed_store.h"
#include "match_views.h"

namespace machineid {

// The status of an outcome: known 0, new 1, ambiguous, a clone or a re-image 3.
int matchStatus(MatchOutcome o);

// Reads the store at path (or "-") into *store as readIndexedStore() does;
// a torn last row, left out, is said on err.
bool readInspectedStore(const std::string& path, IndexedStore* store, std::string* error, FILE* err);

// Matches each line of the file presented (a path or "-", rows as a store
// has them, labels allowed) against the store, read and indexed once:
// one result a line, in text or, with r.json, in JSON Lines. The status is
// that of the outcomes' most telling: 3 when a line is ambiguous, a clone
// or a re-image, else 1 when one is new, else 0; 2 for an error, which
// ends the run at the first malformed row of either file.
int matchManyLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err);

// Matches presented against the store and writes what it found to out, an
// error (a malformed line, a store that cannot be read, a malformed row)
// to err with the status 2.
int matchStoredLines(const std::string& presented, const MatchRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
