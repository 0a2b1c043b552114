// The addon's functions of one host and of two lines: the line, the app
// line, a new app ID, the report, the evidence, the comparison and the
// acceptance rules.
#include "node_lines.h"

#include <errno.h>

#include "report_build.h"
#include "report_views.h"
#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "machineid/line_evidence.h"
#include "machineid/machineid_c.h"

namespace machineid {
namespace node {

// A missing argument returns "" before any check, while an empty app ID that is given is refused,
// so callers can read "" as no app ID.
std::string appIdArg(const Args& args, size_t i) {
    if (!args.given(i)) return std::string();
    const std::string appId = args.string(i, "appId", true, false);
    const std::string problem = appIdProblem(appId);
    if (!problem.empty()) throw ErrnoError{EINVAL, problem};
    return appId;
}

namespace {

// The line of this host, or of the host whose root is given.
napi_value hostLine(const Args& args, const std::string& appId, size_t rootArg) {
    char out[MACHINEID_LINE_SIZE];
    int rc;
    // Two choices pick one of four library calls: a given root selects the _at form, a non-empty
    // app ID the app form.
    if (args.given(rootArg)) {
        const std::string root = args.string(rootArg, "root");
        // The app ID travels with its length, because one taken from a Buffer may contain NUL
        // bytes.
        rc = appId.empty() ? machineid_line_at(root.c_str(), out) : machineid_app_line_at(root.c_str(), appId.data(), appId.size(), out);
    } else {
        rc = appId.empty() ? machineid_line(out) : machineid_app_line(appId.data(), appId.size(), out);
    }
    // The library's return code becomes the error number as it is, and out is read only once rc is
    // 0.
    if (rc != 0) throw ErrnoError{rc, machineid_error()};
    return text(args.env(), out);
}

napi_value line(const Args& args) { return hostLine(args, std::string(), 0); }

napi_value appLine(const Args& args) {
    // Without this check appIdArg() would return "" for a missing app ID, and hostLine() would
    // answer with the plain host line instead of an app line.
    if (!args.given(0)) throw ErrnoError{EINVAL, "the app ID is empty"};
    return hostLine(args, appIdArg(args, 0), 1);
}

napi_value newAppId(const Args& args) {
    // The qualifier is needed: plain newAppId would name this function, not the library's.
    const std::string id = machineid::newAppId();
    if (id.empty()) throw ErrnoError{EIO, "the kernel's random source gave no bytes"};
    return text(args.env(), id);
}

// The inspector's report as its JSON text, which the module parses.
napi_value inspect(const Args& args) {
    // Both arguments are optional; root stays "" when none is given.
    const std::string appId = appIdArg(args, 0);
    std::string root;
    if (args.given(1)) {
        root = args.string(1, "root");
        // A bad root is refused here, before the inspection, so the caller gets an error rather
        // than a report.
        if (const machineid::Failure problem = rootProblem(root)) throw ErrnoError{problem.error, problem.words};
    }
    return text(args.env(), formatReportJson(inspectMachine(appId, root), false));
}

napi_value pieces(napi_env env, const LineEvidence& e) { return strings(env, e.pieceNames()); }

napi_value evidence(const Args& args) {
    const LineEvidence e = lineEvidence(args.string(0, "line"), appIdArg(args, 1));
    if (!e.ok) throw ErrnoError{EINVAL, e.error};
    napi_env env = args.env();
    // The groups are one boolean a slot, in the same slot order as the groups of compare().
    return Object(env)
        .set("known", e.known)
        .set("pieces", pieces(env, e))
        .set("identifiesNothing", e.identifiesNothing())
        .set("groups", array(env, kSlotCount, [&](size_t k) { return boolean(env, e.standsForSource[k]); }))
        .value();
}

// The comparison of arguments 0 and 1, the app ID in argument appIdAt.
LineComparison comparisonOf(const Args& args, size_t appIdAt) {
    // The app ID's place varies: compare() has it at 2, accepts() at 3, after its rule.
    LineComparison c = compareLines(args.string(0, "first"), args.string(1, "second"), appIdArg(args, appIdAt));
    if (!c.ok) throw ErrnoError{EINVAL, c.error};
    return c;
}

napi_value compare(const Args& args) {
    const LineComparison c = comparisonOf(args, 2);
    napi_env env = args.env();
    // Builds the groups of line s, 0 for the first and 1 for the second.
    const auto side = [&](size_t s) {
        return array(env, kSlotCount, [&](size_t k) {
            const GroupFinding& g = c.groups[s][k];
            // Place 0 is a real position, so only a negative place becomes null.
            return Object(env).set("class", className(g.cls)).set("place", g.place >= 0 ? number(env, g.place) : null(env)).value();
        });
    };
    std::vector<std::string> shared;
    // With the evidence unknown, this list and both evidence lists stay empty; evidenceKnown tells
    // that apart from lines that share nothing.
    if (c.evidenceKnown)
        for (int k : c.sharedSlots()) shared.push_back(pieceName(c.lines[0], k));
    return Object(env)
        .set("verdict", verdictName(c.verdict))
        .set("case", c.verdictCase == VerdictCase::None ? null(env) : text(env, caseName(c.verdictCase)))
        .set("equal", c.equal)
        .set("byPosition", c.byPosition)
        .set("identityEqual", c.identityEqual)
        .set("adaptersInFirst", c.adaptersInFirst)
        .set("adaptersPresent", c.adaptersPresent)
        .set("groups", array(env, 2, side))
        .set("evidenceKnown", c.evidenceKnown)
        .set("identityShared", c.identityShared)
        .set("evidence", array(env, 2, [&](size_t s) { return c.evidenceKnown ? pieces(env, c.evidence[s]) : strings(env, {}); }))
        .set("shared", strings(env, shared))
        .value();
}

// accepts(first, second, rule, appId)
napi_value accepts(const Args& args) {
    // The rule is parsed first, so an unknown one is refused before the lines are read or
    // compared.
    AcceptRule rule;
    std::string error;
    if (!parseAcceptRule(args.string(2, "rule"), &rule, &error)) throw ErrnoError{EINVAL, error};
    return boolean(args.env(), ruleHolds(comparisonOf(args, 3), rule));
}

}  // namespace

void defineLineFunctions(napi_env env, napi_value exports) {
    // These strings are the property names JavaScript calls, so renaming one breaks the module's
    // own code.
    defineFunctions(env, exports, {
        {"line", entry<line>},
        {"appLine", entry<appLine>},
        {"newAppId", entry<newAppId>},
        {"inspect", entry<inspect>},
        {"evidence", entry<evidence>},
        {"compare", entry<compare>},
        {"accepts", entry<accepts>},
    });
}

}  // namespace node
}  // namespace machineid
