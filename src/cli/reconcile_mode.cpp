// The inspector's --reconcile: the hosts of a file of stored lines.
#include "reconcile_mode.h"

#include "match_mode.h"
#include "messages.h"
#include "reconcile_views.h"

namespace machineid {

// Loads the store into an index, groups its lines into hosts with reconcile() and writes the
// result as JSON or text. chanceBound is the one match option taken from the request. What the
// grouping finds does not change the status.
int reconcileStore(const ReconcileRequest& request, FILE* out, FILE* err) {
    IndexedStore store(request.appId);
    std::string error;
    if (!readInspectedStore(request.store, &store, &error, err)) return jsonError(error, request.json, request.pretty, out, err);
    noteEmptyStore(request.store, store.index.size(), err);
    MatchOptions options;
    options.chanceBound = request.chanceBound;
    const Reconciliation r = reconcile(store.index, options);
    fputs((request.json ? formatReconcileJson(request, store, r) : formatReconcileText(request, store, r)).c_str(), out);
    return 0;
}

}  // namespace machineid
