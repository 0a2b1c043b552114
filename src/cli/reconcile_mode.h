// The inspector's --reconcile: the hosts a file of stored lines holds, as
// text for a terminal or JSON for programs.
#ifndef PUB_INSPECT_RECONCILE_H
#define PUB_INSPECT_RECONCILE_H

#include <stdio.h>

#include <string>

#include "match_mode.h"
#include "machineid/line_reconcile.h"

namespace machineid {

struct ReconcileRequest {
    std::string store;  // a path, or "-" for standard input
    std::string appId;  // the app ID of every line, or ""
    double chanceBound = kChanceBound;
    bool json = false;
    bool pretty = true;
};

// What a possible join would make: "host", "clone-family", "reimage-family".
const char* possibleJoinName(MatchOutcome kind);

std::string formatReconcileText(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r);
std::string formatReconcileJson(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r);

// Reads the store once and writes the hosts it holds to out; status 0, or 2
// with the error on err (and as JSON on out, with r.json) for a store that
// cannot be read or a malformed row.
int reconcileStore(const ReconcileRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
