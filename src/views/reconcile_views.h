// The hosts a file of stored lines holds, as text for a terminal or JSON
// for programs.
#ifndef MACHINEID_RECONCILE_VIEWS_H
#define MACHINEID_RECONCILE_VIEWS_H

#include <string>

#include "indexed_store.h"
#include "match_views.h"
#include "machineid/line_reconcile.h"

namespace machineid {

using ReconcileRequest = StoreRequest;

// What a possible join would make: "host", "clone-family", "reimage-family".
const char* possibleJoinName(MatchOutcome kind);

std::string formatReconcileText(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r);
std::string formatReconcileJson(const ReconcileRequest& request, const IndexedStore& store, const Reconciliation& r);

}  // namespace machineid

#endif
