// The addon's stores: stored lines indexed for many matches and the
// reconcile, and a store file enrolled into.
#ifndef MACHINEID_NODE_STORE_H
#define MACHINEID_NODE_STORE_H

#include "napi_glue.h"

namespace machineid {
namespace node {

// storeNew, storeLoad, storeAdd, storeSize, storeMatch, storeReconcile,
// storeFileNew, storeFileEnroll.
void defineStoreFunctions(napi_env env, napi_value exports);

}  // namespace node
}  // namespace machineid

#endif
