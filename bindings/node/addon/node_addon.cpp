// The Node-API addon, machineid.node: the library's functions for the
// module's JavaScript (bindings/node/index.js), which checks what callers give and
// shapes what they get.
#include "machineid_version.h"
#include "match_views.h"
#include "machineid/line_match.h"
#include "napi_glue.h"
#include "node_lines.h"
#include "node_store.h"

using namespace machineid::node;

NAPI_MODULE_INIT() {
    try {
        defineLineFunctions(env, exports);
        defineStoreFunctions(env, exports);
        check(env, napi_set_named_property(env, exports, "version", text(env, MACHINEID_VERSION)));
        // The library's defaults, which the module's options fall back on.
        check(env, napi_set_named_property(env, exports, "chanceBound", number(env, machineid::kChanceBound)));
        check(env, napi_set_named_property(env, exports, "listedCandidates", number(env, static_cast<double>(machineid::kListedCandidates))));
        // What a candidate supports, by the number a match's columns give
        // it: null for none.
        const machineid::MatchOutcome outcomes[] = {machineid::MatchOutcome::Known, machineid::MatchOutcome::Ambiguous,
                                                    machineid::MatchOutcome::CloneOf, machineid::MatchOutcome::ReimageOf,
                                                    machineid::MatchOutcome::New};
        check(env, napi_set_named_property(env, exports, "supportNames", array(env, 5, [&](size_t i) {
                                               const machineid::MatchOutcome o = outcomes[i];
                                               return o == machineid::MatchOutcome::New ? null(env) : text(env, machineid::outcomeName(o));
                                           })));
    } catch (...) {
        throwCaught(env);
        return nullptr;
    }
    return exports;
}
