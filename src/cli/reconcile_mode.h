// The inspector's --reconcile: the hosts a file of stored lines holds.
#ifndef MACHINEID_RECONCILE_MODE_H
#define MACHINEID_RECONCILE_MODE_H

#include <stdio.h>

#include "reconcile_views.h"

namespace machineid {

// Reads the store once and writes the hosts it holds to out; status 0, or 2
// with the error on err (and as JSON on out, with r.json) for a store that
// cannot be read or a malformed row.
int reconcileStore(const ReconcileRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
