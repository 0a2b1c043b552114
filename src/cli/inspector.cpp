// The inspector's command line: options, modes and exit statuses.
#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "machineid/line_shape.h"
#include "words.h"
#include "inspector.h"
#include "compare_mode.h"
#include "match_mode.h"
#include "enrol_mode.h"
#include "report_warnings.h"
#include "reconcile_mode.h"
#include "report_build.h"
#include "report_views.h"
#include "json_writer.h"
#include "report_check.h"
#include "line_assembly.h"
#include "machineid_version.h"

namespace machineid {

namespace {

const char kProgram[] = "getmachineid-inspect";

// The status when memory runs out: that of an error of the mode.
int g_outOfMemoryStatus = 1;

// The help after the usage, which the modes' table writes.
const char kHelp[] =
    "\n"
    "Explains this host's machine ID: where each group comes from, which\n"
    "sources are known to change, and where it runs (a container, a virtual\n"
    "machine, WSL, a first boot). --root works with every mode but\n"
    "--reconcile and --new-app-id.\n"
    "\n"
    "      --json[=FORM]     the same report as one JSON object, indented with\n"
    "                        one field a line (pretty, the default) or on one\n"
    "                        line (short)\n"
    "      --compare A [B]   how two lines differ, or A and this host's line:\n"
    "                        the groups that differ, where each adapter went,\n"
    "                        and whether it is the same host\n"
    "      --match [LINE] STORE\n"
    "                        which stored line LINE is, or without LINE this\n"
    "                        host's line: STORE is a file of stored lines, one\n"
    "                        a row with an optional label after white space,\n"
    "                        '#' comments allowed, or - for standard input;\n"
    "                        status 0 known, 1 new, 3 ambiguous, a clone or a\n"
    "                        re-image of a stored line\n"
    "      --match LINES STORE\n"
    "                        each line of the file LINES (- for standard\n"
    "                        input), one a row as in a store, against STORE\n"
    "                        read once: one result a line, in JSON one object\n"
    "                        a line; the status is the most telling one's\n"
    "      --enroll [LINE|LINES] STORE\n"
    "                        enrols LINE, each line of the file LINES, or this\n"
    "                        host's line into the store file STORE, matched as\n"
    "                        --match matches it, under the file's lock: a new\n"
    "                        host gets a row (with --label's text), a known\n"
    "                        host whose line changed its newest row with the\n"
    "                        host's label, an unchanged line nothing; clones,\n"
    "                        re-images, ambiguous lines and lines that identify\n"
    "                        nothing are not enrolled; rows are durable before\n"
    "                        they are reported\n"
    "      --label=TEXT      with --enroll of one line: the label of its row\n"
    "      --create          with --enroll: make STORE when it does not exist;\n"
    "                        without it, a STORE that does not exist is an error\n"
    "      --enroll-also=OUTCOMES\n"
    "                        with --enroll: lines of these outcomes (clone-of,\n"
    "                        re-image-of, ambiguous, joined by commas) are\n"
    "                        enrolled as new hosts\n"
    "      --reconcile STORE the hosts STORE holds: the rows of one host\n"
    "                        stored at several times and what changed between\n"
    "                        them, exact duplicates, clone and re-image\n"
    "                        families, each weighed against chance as a match\n"
    "                        weighs it, over the whole store\n"
    "      --chance-bound=P  with --match, --enroll and --reconcile: a candidate\n"
    "                        gives an outcome only when chance alone would give\n"
    "                        one as strong to fewer than P new hosts (0 < P < 1,\n"
    "                        0.01 by default; 1e-6 for a licence server); the\n"
    "                        reconcile holds each join to P over the store's\n"
    "                        lines\n"
    "      --root=DIR        read the identity files below DIR, a host's root\n"
    "                        mounted into a container, for the host's line;\n"
    "                        the interfaces stay this network namespace's\n"
    "      --accept=RULE     with --compare: status 0 when RULE holds, 1 when\n"
    "                        not; RULE is identity, identity+N or N\n"
    "      --app-specific=ID this host's line for the application ID (32 hex\n"
    "                        digits or a UUID stand for their 16 bytes): the same\n"
    "                        shape, but not linkable to the lines other IDs\n"
    "                        give; with --json, its groups beside the plain\n"
    "                        ones; with --compare, the app lines' empty slots\n"
    "                        are known, and with A alone, A is compared with\n"
    "                        this host's app line\n"
    "      --check           only the warnings, one a line, for scripts: status\n"
    "                        0 when the line rests on sources not known to\n"
    "                        change, 1 when a warning is raised, 3 when the\n"
    "                        line identifies nothing\n"
    "      --known=CODES     with --check: the warnings of these codes (comma\n"
    "                        separated, as --check prints them) are known here,\n"
    "                        and leave the status 0; they are not printed\n"
    "      --new-app-id      a fresh random application ID (32 hexadecimal\n"
    "                        digits), to fix in an application's code once\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Exit status:\n"
    "  the report, --app-specific, --new-app-id, --help, --version:\n"
    "        0 written; 1 this host has no line now (a source failed), or\n"
    "        the output could not be written\n"
    "  --compare: 0 the lines are equal, 1 they differ; with --accept,\n"
    "        0 the rule holds, 1 it does not\n"
    "  --match: 0 known, 1 new, 3 ambiguous, a clone or a re-image; of\n"
    "        many lines, 3 when one is ambiguous, a clone or a re-image,\n"
    "        else 1 when one is new, else 0\n"
    "  --enroll: 0 every line enrolled or unchanged, 3 one not enrolled\n"
    "  --reconcile: 0 written\n"
    "  --check: 0 no warning, 1 a warning is raised (or this host has no\n"
    "        line now), 3 the line identifies nothing\n"
    "  every mode: 2 a bad option or argument, a malformed line, app ID or\n"
    "        stored row, or a --compare, --match, --enroll, --reconcile or\n"
    "        --check that could not be carried out or written\n";

const char kVersion[] =
    "getmachineid-inspect (getmachineid) " MACHINEID_VERSION "\n"
    "Copyright (C) 2026 the getmachineid authors.\n"
    "License MIT: <https://opensource.org/license/mit>.\n";

// Where a usage error is written as JSON too, when the command line asks
// for JSON (in any form, a bad one included): the program's output.
FILE* g_jsonErrors = nullptr;
bool g_jsonPretty = true;

// Whether argv asks for JSON, as getopt_long would take its options
// (--json, --json=FORM, or a prefix of --json), and in which form.
// It allocates nothing: memory that runs out before the mode is known
// must not change the mode's status.
void noteJsonWanted(int argc, char** argv, FILE* out) {
    g_jsonErrors = nullptr;
    g_jsonPretty = true;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (strcmp(arg, "--") == 0) break;
        const size_t name = strcspn(arg, "=");
        if (name < 3 || name > 6 || strncmp("--json", arg, name) != 0) continue;
        g_jsonErrors = out;
        g_jsonPretty = arg[name] == 0 || strcmp(arg + name + 1, "short") != 0;
    }
}

// A bad option or argument: what was wrong, and where help is.
int usageError(FILE* err, const std::string& what) {
    fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgram, what.c_str(), kProgram);
    if (g_jsonErrors) {
        Json j = Json::object();
        j.add("error", Json::string(what)).add("status", Json::number(2));
        fputs(j.write(g_jsonPretty).c_str(), g_jsonErrors);
    }
    return 2;
}

// Everything written to out reached it; otherwise says why on err, but
// for a reader that has gone (getmachineid-inspect ... | head), which ends
// it quietly, still with the status of a failed write.
bool written(FILE* out, FILE* err) {
    if (fflush(out) == 0 && !ferror(out)) return true;
    const int error = errno;
    if (error != EPIPE) fprintf(err, "%s: write error: %s\n", kProgram, error ? strerror(error) : "unknown error");
    return false;
}

// Writes text; the status is ok, or failed when it could not be written.
int emit(const std::string& text, FILE* out, FILE* err, int ok, int failed) {
    fputs(text.c_str(), out);
    return written(out, err) ? ok : failed;
}

enum Option {
    kJson = 256,
    kCompare,
    kVersionOption,
    kAppSpecific,
    kAccept,
    kNewAppId,
    kCheck,
    kMatch,
    kRoot,
    kReconcile,
    kKnown,
    kChanceBoundOption,
    kEnrol,
    kLabel,
    kEnrolAlso,
    kCreate
};

const struct option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"json", optional_argument, nullptr, kJson},
    {"compare", required_argument, nullptr, kCompare},
    {"app-specific", required_argument, nullptr, kAppSpecific},
    {"accept", required_argument, nullptr, kAccept},
    {"new-app-id", no_argument, nullptr, kNewAppId},
    {"check", no_argument, nullptr, kCheck},
    {"known", required_argument, nullptr, kKnown},
    {"match", required_argument, nullptr, kMatch},
    {"enroll", required_argument, nullptr, kEnrol},
    {"label", required_argument, nullptr, kLabel},
    {"enroll-also", required_argument, nullptr, kEnrolAlso},
    {"create", no_argument, nullptr, kCreate},
    {"reconcile", required_argument, nullptr, kReconcile},
    {"chance-bound", required_argument, nullptr, kChanceBoundOption},
    {"root", required_argument, nullptr, kRoot},
    {nullptr, 0, nullptr, 0},
};

// The long option whose value getopt_long gives as val, or null.
const struct option* longOption(int val) {
    for (const struct option* o = kOptions; o->name; ++o)
        if (o->val == val) return o;
    return nullptr;
}

// The message for an option getopt_long did not take, from its own state:
// the code it returned, optopt, and for an unknown long option the argument
// it has just stepped past.
std::string badOption(int code, char** argv) {
    const struct option* known = longOption(optopt);
    const bool shortOption = optopt > 0 && optopt < 256 && optopt != 'h';
    if (code == ':') {
        if (known && known->val >= 256) return std::string("option '--") + known->name + "' requires an argument";
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    if (known && known->has_arg == no_argument) return std::string("option '--") + known->name + "' doesn't allow an argument";
    if (shortOption) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    const char* given = optind > 0 ? argv[optind - 1] : nullptr;
    if (given && strncmp(given, "--", 2) == 0) {
        // An abbreviation of several options, as GNU programs say it.
        const std::string name(given + 2, strcspn(given + 2, "="));
        std::string possibilities;
        int matches = 0;
        for (const struct option* o = kOptions; o->name; ++o) {
            if (strncmp(o->name, name.c_str(), name.size()) != 0) continue;
            possibilities += std::string(" '--") + o->name + "'";
            ++matches;
        }
        if (matches > 1 && !name.empty())
            return "option '--" + name + "' is ambiguous; possibilities:" + possibilities;
        return std::string("unrecognized option '") + given + "'";
    }
    return "unrecognized option";
}

// The host's line for --compare: just the line, plain or app-specific;
// "" with the failure told on err when there is none.
std::string hostLine(const std::string& appId, const std::string& root, FILE* err) {
    SourceFailure failure;
    const std::string line = readHostLine(appId, &failure, root.empty() ? nullptr : root.c_str());
    if (line.empty()) fprintf(err, "%s: no line for this host: %s: %s\n", kProgram, failure.step.c_str(), errorText(failure.error).c_str());
    return line;
}

// A number written as a decimal, as 0.01, .5 or 1e-6, and nothing else: no
// white space, sign, hexadecimal, infinity or NaN. A value too small for a
// normal double is taken as strtod gives it; one that reads as 0 is not.
bool decimalNumber(const char* text, double* out) {
    size_t at = strspn(text, "0123456789");
    bool digits = at > 0;
    if (text[at] == '.') {
        const size_t fraction = strspn(text + at + 1, "0123456789");
        digits = digits || fraction > 0;
        at += 1 + fraction;
    }
    if (digits && (text[at] == 'e' || text[at] == 'E')) {
        const size_t sign = text[at + 1] == '-' || text[at + 1] == '+' ? 1 : 0;
        const size_t exponent = strspn(text + at + 1 + sign, "0123456789");
        if (exponent == 0) return false;
        at += 1 + sign + exponent;
    }
    if (!digits || text[at] != '\0') return false;
    errno = 0;
    *out = strtod(text, nullptr);
    return !(errno == ERANGE && (*out == 0 || *out > 1));
}

// The modes, each a bit of Options::modes, and the report when none is
// given.
enum Mode : unsigned { kReportMode = 0, kCompareMode = 1, kMatchMode = 2, kEnrolMode = 4, kReconcileMode = 8, kCheckMode = 16, kNewAppIdMode = 32 };

// The options that only some modes take, each a bit of Options::extras.
enum Extra : unsigned {
    kJsonExtra = 1,
    kAppIdExtra = 2,
    kRootExtra = 4,
    kChanceBoundExtra = 8,
    kLabelExtra = 16,
    kEnrolAlsoExtra = 32,
    kCreateExtra = 64,
    kAcceptExtra = 128,
    kKnownExtra = 256,
};

// What the command line asks for.
struct Options {
    bool help = false, version = false, json = false, pretty = true;
    unsigned modes = 0;   // the modes given
    unsigned extras = 0;  // the extra options given
    std::string label;
    EnrolOptions enrolOptions;
    // The value of --compare (its first line), of --match (LINE or LINES,
    // or STORE without them) or of --reconcile (STORE); the app ID of
    // --app-specific.
    std::string modeValue, appId;
    std::string root;          // --root: the folder the identity files are read below
    std::set<std::string> known;  // --known: warning codes --check takes as known
    bool modeValueLater = false;  // the mode's value is the first operand
    AcceptRule rule;
    double chanceBound = kChanceBound;
    std::vector<std::string> operands;
};

int unexpected(FILE* err, const std::string& operand) { return usageError(err, "unexpected argument '" + operand + "'"); }

int runNewAppId(const Options& o, FILE* out, FILE* err) {
    if (!o.operands.empty()) return unexpected(err, o.operands[0]);
    const std::string id = newAppId();
    if (id.empty()) {
        fprintf(err, "%s: no random bytes: %s\n", kProgram, strerror(errno));
        return 1;
    }
    return emit(id + "\n", out, err, 0, 1);
}

int runCheck(const Options& o, FILE* out, FILE* err) {
    if (!o.operands.empty()) return unexpected(err, o.operands[0]);
    const CheckResult result = checkReport(inspectMachine(std::string(), o.root), o.known);
    // A result that did not reach its reader is trouble, never "fine".
    return emit(o.json ? formatCheckJson(result, o.pretty) : formatCheckText(result), out, err, result.status, 2);
}

// Whether the first operand of --match names a file of lines (or standard
// input) rather than being a line itself: a text of a line's shape (ten
// groups of four joined by "-") is a line, malformed or not, as is one
// that names no file.
bool namesLines(const std::string& operand) {
    if (operand == "-") return true;
    bool lineShaped = operand.size() == kLineChars;
    for (size_t at = kGroupChars; lineShaped && at < operand.size(); at += kGroupChars + 1) lineShaped = operand[at] == '-';
    struct stat st;
    return !lineShaped && stat(operand.c_str(), &st) == 0;
}

// Whether an operand taken for a line holds a byte no line holds (a line
// is Base64 groups joined by "-"): a path to a file that is missing, then.
bool namesNoLine(const std::string& operand) {
    return operand.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-=") != std::string::npos;
}

// A file of lines to match or enroll (verb) that does not exist, where a
// store follows it: what to say of it, or "" when it is no such thing.
std::string missingLinesFile(const Options& o, const char* verb) {
    if (o.operands.empty() || o.modeValue == "-") return std::string();
    struct stat st;
    if (namesNoLine(o.modeValue) && stat(o.modeValue.c_str(), &st) != 0)
        return o.modeValue + ": " + strerror(errno) + " (the file of lines to " + verb + ")";
    return std::string();
}

// --match LINE STORE, --match LINES STORE, or --match STORE for this host's
// line.
int runMatch(const Options& o, FILE* out, FILE* err) {
    if (o.operands.size() > 1) return unexpected(err, o.operands[1]);
    const std::string missing = missingLinesFile(o, "match");
    if (!missing.empty()) return usageError(err, missing);
    if (o.operands.size() == 1 && parseLine(o.operands[0]).ok && namesLines(o.modeValue))
        return usageError(err, "'" + o.operands[0] + "' is a line, not a store: the store comes after the line (--match LINE STORE)");
    MatchRequest request;
    if (o.operands.size() == 1 && namesLines(o.modeValue)) {
        if (o.modeValue == "-" && o.operands[0] == "-") return usageError(err, "the lines and the store cannot both be standard input");
        request.store = o.operands[0];
        request.appId = o.appId;
        request.chanceBound = o.chanceBound;
        request.json = o.json;
        request.pretty = o.pretty;
        const int status = matchManyLines(o.modeValue, request, out, err);
        return written(out, err) ? status : 2;
    }
    request.presentedIsHost = o.operands.empty();
    if (!request.presentedIsHost && o.modeValue.empty()) return usageError(err, "the line to match is empty");
    // A line where the store would be, and no file of that name: the store
    // is missing.
    struct stat st;
    if (request.presentedIsHost && parseLine(o.modeValue).ok && stat(o.modeValue.c_str(), &st) != 0)
        return usageError(err, "'" + o.modeValue + "' is a line, not a store: give the store after it (--match LINE STORE)");
    request.store = request.presentedIsHost ? o.modeValue : o.operands[0];
    request.appId = o.appId;
    request.chanceBound = o.chanceBound;
    request.json = o.json;
    request.pretty = o.pretty;
    const std::string line = request.presentedIsHost ? hostLine(o.appId, o.root, err) : o.modeValue;
    if (line.empty()) return 2;
    const int status = matchStoredLines(line, request, out, err);
    return written(out, err) ? status : 2;
}

// --enroll LINE STORE, --enroll LINES STORE, or --enroll STORE for this
// host's line.
int runEnrol(const Options& o, FILE* out, FILE* err) {
    if (o.operands.size() > 1) return unexpected(err, o.operands[1]);
    const std::string missing = missingLinesFile(o, "enroll");
    if (!missing.empty()) return usageError(err, missing);
    EnrolRequest request;
    request.appId = o.appId;
    request.options = o.enrolOptions;
    request.options.match.chanceBound = o.chanceBound;
    request.json = o.json;
    request.pretty = o.pretty;
    request.label = o.label;
    request.presentedIsHost = o.operands.empty();
    request.store = request.presentedIsHost ? o.modeValue : o.operands[0];
    // A line is never a store: not where the store was forgotten, nor where
    // the operands were given the other way round.
    if (parseLine(request.store).ok)
        return usageError(err, "'" + request.store + "' is a line, not a store: " +
                                   (request.presentedIsHost ? "give the store after it (--enroll LINE STORE)" : "the store comes after the line (--enroll LINE STORE)"));
    if (!request.presentedIsHost && namesLines(o.modeValue)) {
        if (o.extras & kLabelExtra) return usageError(err, "--label is for one line: the rows of a file of lines carry their labels");
        if (o.modeValue == "-" && o.operands[0] == "-") return usageError(err, "the lines and the store cannot both be standard input");
        struct stat lines, store;
        if (stat(o.modeValue.c_str(), &lines) == 0 && stat(request.store.c_str(), &store) == 0 && lines.st_dev == store.st_dev &&
            lines.st_ino == store.st_ino)
            return usageError(err, "'" + o.modeValue + "' is both the file of lines and the store: a store is not enrolled into itself");
        request.lines = o.modeValue;
    } else {
        if (!request.presentedIsHost && o.modeValue.empty()) return usageError(err, "the line to enroll is empty");
        request.line = request.presentedIsHost ? hostLine(o.appId, o.root, err) : o.modeValue;
        if (request.line.empty()) return 2;
    }
    if (request.store == "-") return usageError(err, "a store enrolled into is a file, not standard input");
    const int status = enrolLines(request, out, err);
    return written(out, err) ? status : 2;
}

int runReconcile(const Options& o, FILE* out, FILE* err) {
    if (!o.operands.empty()) return unexpected(err, o.operands[0]);
    ReconcileRequest request;
    request.store = o.modeValue;
    request.appId = o.appId;
    request.chanceBound = o.chanceBound;
    request.json = o.json;
    request.pretty = o.pretty;
    const int status = reconcileStore(request, out, err);
    return written(out, err) ? status : 2;
}

int runCompare(const Options& o, FILE* out, FILE* err) {
    if (o.operands.size() > 1) return unexpected(err, o.operands[1]);
    CompareRequest request;
    request.secondIsHost = o.operands.empty();
    request.appId = o.appId;
    request.rule = o.extras & kAcceptExtra ? &o.rule : nullptr;
    request.json = o.json;
    request.pretty = o.pretty;
    const std::string second = !request.secondIsHost ? o.operands[0] : hostLine(o.appId, o.root, err);
    if (second.empty()) return 2;
    const int status = compareMachineIdLines(o.modeValue, second, request, out, err);
    // A result that did not reach its reader is trouble, never "equal" or
    // "different".
    return written(out, err) ? status : 2;
}

// The report of this host, or with an app ID and without --json its app
// line alone.
int runReport(const Options& o, FILE* out, FILE* err) {
    if (!o.operands.empty()) return unexpected(err, o.operands[0]);
    if (!o.appId.empty() && !o.json) {
        const std::string line = hostLine(o.appId, o.root, err);
        return line.empty() ? 1 : emit(line + "\n", out, err, 0, 1);
    }
    // A report without a line is written, and its status says so.
    const MachineReport report = inspectMachine(o.appId, o.root);
    return emit(o.json ? formatReportJson(report, o.pretty) : formatReportText(report), out, err, report.failure ? 1 : 0, 1);
}

// The extra options in the order they are weighed and written; those
// that are always said to need their modes, however given.
const struct ExtraOption {
    unsigned bit;
    const char* name;
    const char* synopsis;
    bool alwaysNeeds;
} kExtras[] = {
    {kJsonExtra, "--json", "[--json[=pretty|short]]", false},
    {kAppIdExtra, "--app-specific", "[--app-specific=ID]", false},
    {kRootExtra, "--root", "[--root=DIR]", false},
    {kChanceBoundExtra, "--chance-bound", "[--chance-bound=P]", false},
    {kLabelExtra, "--label", "[--label=TEXT]", false},
    {kEnrolAlsoExtra, "--enroll-also", "[--enroll-also=OUTCOMES]", false},
    {kCreateExtra, "--create", "[--create]", false},
    {kAcceptExtra, "--accept", "[--accept=RULE]", true},
    {kKnownExtra, "--known", "[--known=CODE[,CODE]]", true},
};

// A line break in a mode's synopsis.
constexpr unsigned kBreak = 1u << 31;

// The modes: each its option, its operands and the extra options it takes
// in the order its synopsis gives them, its run, and the status when
// memory runs out (2 where 1 would be an answer: "the lines differ",
// "new"). The report first; the others in the order a conflict names them.
const struct ModeEntry {
    unsigned mode;
    const char* option;    // null for the report
    int code;              // getopt_long's value for it
    const char* operands;  // after the option, in the synopsis
    unsigned synopsis[10];  // extras in order, kBreak between lines, 0 after the last
    int (*run)(const Options&, FILE*, FILE*);
    int outOfMemoryStatus;
} kModes[] = {
    {kReportMode, nullptr, 0, "", {kJsonExtra, kAppIdExtra, kRootExtra}, runReport, 1},
    {kCompareMode, "--compare", kCompare, "LINE [LINE]", {kAppIdExtra, kBreak, kAcceptExtra, kJsonExtra, kRootExtra}, runCompare, 2},
    {kMatchMode, "--match", kMatch, "[LINE|LINES] STORE", {kAppIdExtra, kBreak, kChanceBoundExtra, kJsonExtra, kRootExtra}, runMatch, 2},
    {kEnrolMode, "--enroll", kEnrol, "[LINE|LINES] STORE",
     {kLabelExtra, kBreak, kCreateExtra, kEnrolAlsoExtra, kAppIdExtra, kBreak, kChanceBoundExtra, kJsonExtra, kRootExtra}, runEnrol, 2},
    {kReconcileMode, "--reconcile", kReconcile, "STORE", {kAppIdExtra, kBreak, kChanceBoundExtra, kJsonExtra}, runReconcile, 2},
    {kCheckMode, "--check", kCheck, "", {kKnownExtra, kJsonExtra, kBreak, kRootExtra}, runCheck, 1},
    {kNewAppIdMode, "--new-app-id", kNewAppId, "", {}, runNewAppId, 1},
};

const ExtraOption& extraOf(unsigned bit) {
    for (const ExtraOption& e : kExtras)
        if (e.bit == bit) return e;
    return kExtras[0];
}

unsigned extrasOf(const ModeEntry& m) {
    unsigned all = 0;
    for (unsigned bit : m.synopsis) all |= bit == kBreak ? 0 : bit;
    return all;
}

const ModeEntry* modeOfCode(int code) {
    for (const ModeEntry& m : kModes)
        if (m.option && m.code == code) return &m;
    return nullptr;
}

// The usage: each mode's synopsis, from the table.
std::string usage() {
    const std::string program = kProgram, indent(program.size() + 8, ' ');
    std::string out;
    for (const ModeEntry& m : kModes) {
        out += (out.empty() ? "Usage: " : "       ") + program;
        if (m.option) out += std::string(" ") + m.option;
        if (*m.operands) out += std::string(" ") + m.operands;
        for (unsigned bit : m.synopsis) {
            if (bit == 0) break;
            out += bit == kBreak ? "\n" + indent : std::string(out.back() == ' ' ? "" : " ") + extraOf(bit).synopsis;
        }
        out += "\n";
        // The report's other form: this host's app line alone.
        if (!m.option) out += "       " + program + " --app-specific=ID\n";
    }
    return out + "       " + program + " -h | --help | --version\n";
}

// The value of a mode's option, or, when an option stands where it would
// (--match --json STORE), the first operand after the options: options
// come in any order.
void takeModeValue(Options* o, char** argv, int* next) {
    // Only a value that stood apart (--match --json, not --match=--json) is
    // an option in its place: that one is parsed again, and nothing else.
    // "--" in its place ends the options: the value is the operand after it.
    if (optarg == argv[*next - 1] && optarg[0] == '-' && optarg[1] == '-') {
        --*next;  // the option is parsed next
        o->modeValue.clear();
        o->modeValueLater = true;
        return;
    }
    o->modeValue = optarg;
    o->modeValueLater = false;
}

// The codes of --known, joined by commas, blanks around each taken, into
// *o; a status of 2 with the message on err for a bad one, or -1.
int takeKnown(const std::string& list, Options* o, FILE* err) {
    size_t at = 0;
    do {
        const size_t end = std::min(list.find(',', at), list.size());
        size_t first = at, last = end;
        while (first < last && (list[first] == ' ' || list[first] == '\t')) ++first;
        while (last > first && (list[last - 1] == ' ' || list[last - 1] == '\t')) --last;
        const std::string code = list.substr(first, last - first);
        if (code.empty())
            return usageError(err, std::string(list.find_first_not_of(" \t,") == std::string::npos ? "no warning code" : "an empty warning code") +
                                       " for '--known' (codes joined by commas: " + warningCodeList() + ")");
        if (!isWarningCode(code)) return usageError(err, "unknown warning code '" + code + "' for '--known' (one of " + warningCodeList() + ")");
        if (code == "no-line") return usageError(err, "no-line, a line that cannot be had now, is never known");
        o->known.insert(code);
        at = end + 1;
    } while (at <= list.size());
    return -1;
}

// The value of an extra option into *o; a status of 2 with the message on
// err for a bad one, or -1 when all is well.
int takeExtra(int c, Options* o, FILE* err) {
    switch (c) {
        case kJson:
            o->json = true;
            o->extras |= kJsonExtra;
            if (optarg && strcmp(optarg, "short") != 0 && strcmp(optarg, "pretty") != 0)
                return usageError(err, std::string("invalid argument '") + optarg + "' for '--json' (pretty or short)");
            o->pretty = !(optarg && strcmp(optarg, "short") == 0);  // the last form given wins
            return -1;
        case kCreate:
            o->enrolOptions.create = true;
            o->extras |= kCreateExtra;
            return -1;
        case kLabel: {
            const std::string why = labelProblem(optarg);
            if (!why.empty()) return usageError(err, "the label '" + printable(optarg) + "': " + why + " for '--label'");
            o->label = optarg;
            o->extras |= kLabelExtra;
            return -1;
        }
        case kEnrolAlso: {
            std::string why;
            if (!parseEnrolAlso(optarg, &o->enrolOptions, &why)) return usageError(err, why);
            o->extras |= kEnrolAlsoExtra;
            return -1;
        }
        case kKnown:
            o->extras |= kKnownExtra;
            return takeKnown(optarg, o, err);
        case kChanceBoundOption: {
            double p = 0;
            if (!decimalNumber(optarg, &p) || !validChanceBound(p))
                return usageError(err, std::string("invalid chance bound '") + optarg +
                                           "' for '--chance-bound' (a number strictly between 0 and 1, such as 0.01 or 1e-6)");
            o->chanceBound = p;
            o->extras |= kChanceBoundExtra;
            return -1;
        }
        case kRoot: {
            if (const Failure problem = rootProblem(optarg)) return usageError(err, problem.words);
            o->root = optarg;
            o->extras |= kRootExtra;
            return -1;
        }
        case kAccept: {
            std::string why;
            if (!parseAcceptRule(optarg, &o->rule, &why)) return usageError(err, why + " for '--accept'");
            o->extras |= kAcceptExtra;
            return -1;
        }
        case kAppSpecific:
            if (*optarg == 0) return usageError(err, "the application ID of '--app-specific' must not be empty");
            if (!appIdProblem(optarg).empty()) return usageError(err, appIdProblem(optarg) + " for '--app-specific'");
            o->appId = optarg;
            o->extras |= kAppIdExtra;
            return -1;
    }
    return 0;  // not an extra option
}

// Parses argv into *o; a status of 2 with the message on err for a bad
// option, or -1 when all is well.
int parseArguments(int argc, char** argv, Options* o, FILE* err) {
    opterr = 0;
    optind = 0;  // start afresh on every call
    const ModeEntry* later = nullptr;  // the mode whose value is the first operand
    for (;;) {
        const int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
        if (c == -1) break;
        if (c == 'h' || c == kVersionOption) {
            (c == 'h' ? o->help : o->version) = true;
            continue;
        }
        if (const ModeEntry* m = modeOfCode(c)) {
            o->modes |= m->mode;
            if (m->outOfMemoryStatus != 1) g_outOfMemoryStatus = m->outOfMemoryStatus;
            if (*m->operands) {
                takeModeValue(o, argv, &optind);
                if (o->modeValueLater) later = m;
            }
            continue;
        }
        const int taken = takeExtra(c, o, err);
        if (taken == 0) return usageError(err, badOption(c, argv));
        if (taken > 0) return taken;
    }
    for (int k = optind; k < argc; ++k) o->operands.push_back(argv[k]);
    if (o->modeValueLater) {
        if (o->operands.empty()) return usageError(err, std::string("option '") + later->option + "' requires an argument");
        o->modeValue = o->operands.front();
        o->operands.erase(o->operands.begin());
    }
    return -1;
}

// The mode given (the report when none), or, for two options that ask for
// different things, null with what is wrong in *why: the modes one with
// another, and an extra option with a mode that does not take it.
const ModeEntry* modeOf(const Options& o, std::string* why) {
    const ModeEntry* mode = &kModes[0];
    for (const ModeEntry& m : kModes) {
        if (!(o.modes & m.mode)) continue;
        if (mode->option) {
            *why = std::string(mode->option) + " and " + m.option + " cannot be used together";
            return nullptr;
        }
        mode = &m;
    }
    for (const ExtraOption& e : kExtras) {
        if (!(o.extras & e.bit) || (extrasOf(*mode) & e.bit)) continue;
        if (mode->option && !e.alwaysNeeds) {
            *why = std::string(mode->option) + " and " + e.name + " cannot be used together";
            return nullptr;
        }
        // The modes that take it, "--match, --enroll or --reconcile".
        std::vector<const char*> takers;
        for (const ModeEntry& m : kModes)
            if (m.option && (extrasOf(m) & e.bit)) takers.push_back(m.option);
        *why = std::string(e.name) + " needs ";
        for (size_t i = 0; i < takers.size(); ++i) *why += std::string(i == 0 ? "" : i + 1 == takers.size() ? " or " : ", ") + takers[i];
        return nullptr;
    }
    return mode;
}

int inspect(int argc, char** argv, FILE* out, FILE* err) {
    noteJsonWanted(argc, argv, out);
    Options o;
    const int bad = parseArguments(argc, argv, &o, err);
    if (bad >= 0) return bad;
    if ((o.help || o.version) && !o.operands.empty()) return unexpected(err, o.operands[0]);
    if (o.help) return emit(usage() + kHelp, out, err, 0, 1);
    if (o.version) return emit(kVersion, out, err, 0, 1);
    std::string conflict;
    const ModeEntry* mode = modeOf(o, &conflict);
    if (!mode) return usageError(err, conflict);
    return mode->run(o, out, err);
}

}  // namespace

int outOfMemoryStatus() { return g_outOfMemoryStatus; }

int runInspector(int argc, char** argv, FILE* out, FILE* err) {
    g_outOfMemoryStatus = 1;
    try {
        return inspect(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        fprintf(err, "%s: %s\n", kProgram, strerror(ENOMEM));  // nothing that allocates
        return g_outOfMemoryStatus;
    }
}

}  // namespace machineid
