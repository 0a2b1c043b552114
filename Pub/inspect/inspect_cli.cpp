// The inspector's command line: options, modes and exit statuses.
#include <errno.h>
#include <getopt.h>
#include <string.h>

#include <new>
#include <string>

#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "inspect_words.h"
#include "inspect_cli.h"
#include "inspect_compare.h"
#include "inspect_build.h"
#include "inspect_views.h"
#include "inspect_check.h"
#include "line_assembly.h"
#include "machineid_version.h"

namespace machineid {

namespace {

// Runs one command line from start to exit status: runInspector calls inspect, which reads every
// option into local flags before it acts on one mode. The modes are tried in a fixed order: help,
// version, a new ID, the check, the comparison, the bare app line, and last the full report.
// Results go to out through emit or written, which flush the stream so that a failed write changes
// the status, while complaints go to err. getopt_long's globals and g_outOfMemoryStatus are shared
// by the process, so each run resets them first.
const char kProgram[] = "getmachineid-inspect";

// The status when memory runs out: that of an error of the mode.
int g_outOfMemoryStatus = 1;

const char kHelp[] =
    "Usage: getmachineid-inspect [--json[=pretty|short]] [--app-specific=ID]\n"
    "       getmachineid-inspect --app-specific=ID\n"
    "       getmachineid-inspect --compare LINE [LINE] [--app-specific=ID]\n"
    "                            [--accept=RULE] [--json[=pretty|short]]\n"
    "       getmachineid-inspect --check [--json[=pretty|short]]\n"
    "       getmachineid-inspect --new-app-id\n"
    "       getmachineid-inspect -h | --help | --version\n"
    "\n"
    "Explains this host's machine ID: where each group comes from and which\n"
    "sources are known to change.\n"
    "\n"
    "      --json[=FORM]     the same report as one JSON object, indented with\n"
    "                        one field a line (pretty, the default) or on one\n"
    "                        line (short)\n"
    "      --compare A [B]   how two lines differ, or A and this host's line:\n"
    "                        the groups that differ, where each adapter went,\n"
    "                        and whether it is the same host\n"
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
    "      --new-app-id      a fresh random application ID (32 hexadecimal\n"
    "                        digits), to fix in an application's code once\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Exit status: 0 when all is well (for --compare: the lines are equal),\n"
    "1 when the lines differ, the report could not be written or this host\n"
    "has no line now (a source failed), 2 on a bad option or argument, a\n"
    "malformed line, or a --compare that could not be carried out.\n";

const char kVersion[] =
    "getmachineid-inspect (getmachineid) " MACHINEID_VERSION "\n"
    "Copyright (C) 2026 the getmachineid authors.\n"
    "License MIT: <https://opensource.org/license/mit>.\n";

// A bad option or argument: what was wrong, and where help is.
int usageError(FILE* err, const std::string& what) {
    // The what text comes without program name or newline; both are added here.
    fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgram, what.c_str(), kProgram);
    // The 2 is returned so that inspect can leave in one statement, from inside the option loop
    // too.
    return 2;
}

// Everything written to out reached it; otherwise says why on err.
bool written(FILE* out, FILE* err) {
    // The flush pushes buffered bytes out now, since a full disk may show only then; ferror also
    // catches a failure from an earlier write.
    if (fflush(out) == 0 && !ferror(out)) return true;
    // Saved before fprintf, which may itself change errno.
    const int error = errno;
    fprintf(err, "%s: write error: %s\n", kProgram, error ? strerror(error) : "unknown error");
    return false;
}

// Writes text; the status is ok, or failed when it could not be written.
int emit(const std::string& text, FILE* out, FILE* err, int ok, int failed) {
    // The result of fputs can be ignored because a failure sets the stream's error flag, which
    // written reads.
    fputs(text.c_str(), out);
    return written(out, err) ? ok : failed;
}

// Values start at 256, above every character code, so a long option can't be mistaken for 'h', ':'
// or '?' in the switch; badOption relies on the same split.
enum Option { kJson = 256, kCompare, kVersionOption, kAppSpecific, kAccept, kNewAppId, kCheck };

// A null flag field makes getopt_long return the last field. --help returns 'h' and so shares the
// case of -h. The zeroed entry ends the table for getopt_long and for longOption.
const struct option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"json", optional_argument, nullptr, kJson},
    {"compare", required_argument, nullptr, kCompare},
    {"app-specific", required_argument, nullptr, kAppSpecific},
    {"accept", required_argument, nullptr, kAccept},
    {"new-app-id", no_argument, nullptr, kNewAppId},
    {"check", no_argument, nullptr, kCheck},
    {nullptr, 0, nullptr, 0},
};

// The long option whose value getopt_long gives as val, or null.
const struct option* longOption(int val) {
    // Stops at the entry with a null name before looking at its val, so a val of 0, which optopt
    // holds for an unknown long option, gives null.
    for (const struct option* o = kOptions; o->name; ++o)
        if (o->val == val) return o;
    return nullptr;
}

// The message for an option getopt_long did not take, from its own state:
// the code it returned, optopt, and for an unknown long option the argument
// it has just stepped past.
std::string badOption(int code, char** argv) {
    // For a missing or an unwanted argument optopt holds the option's val: "--accept" as the last
    // word leaves kAccept here.
    const struct option* known = longOption(optopt);
    // 'h' is left out because -h is valid: when it appears here it comes from "--help=x", which
    // the no_argument test below words correctly.
    const bool shortOption = optopt > 0 && optopt < 256 && optopt != 'h';
    // getopt_long returns ':' for a missing argument only because the option string starts with a
    // colon; otherwise it would be '?' like the rest.
    if (code == ':') {
        if (known && known->val >= 256) return std::string("option '--") + known->name + "' requires an argument";
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    // Reached for "--check=x": the name is known, so the fault is the value and not the option.
    if (known && known->has_arg == no_argument) return std::string("option '--") + known->name + "' doesn't allow an argument";
    if (shortOption) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    // An ambiguous abbreviation also ends here: "--c" fits both --compare and --check, leaves
    // optopt 0 and is reported as unrecognized.
    const char* given = optind > 0 ? argv[optind - 1] : nullptr;
    if (given && strncmp(given, "--", 2) == 0) return std::string("unrecognized option '") + given + "'";
    return "unrecognized option";
}

// The host's line for --compare: just the line, plain or app-specific;
// "" with the failure told on err when there is none.
std::string hostLine(const std::string& appId, FILE* err) {
    // Filled by readHostLine; its step and error are read only when the line came back empty.
    SourceFailure failure;
    const std::string line = readHostLine(appId, &failure);
    if (line.empty()) fprintf(err, "%s: no line for this host: %s: %s\n", kProgram, failure.step.c_str(), errorText(failure.error).c_str());
    return line;
}

int inspect(int argc, char** argv, FILE* out, FILE* err) {
    bool help = false, version = false, json = false, pretty = true, compare = false, app = false, newId = false, check = false;
    std::string first, appId;
    AcceptRule rule;
    // Kept apart from rule, because a default AcceptRule is already a usable identity rule and
    // can't show that none was given.
    bool accept = false;
    // Silences getopt_long's own messages, which would go to stderr and not to err; badOption
    // words them instead.
    opterr = 0;
    optind = 0;  // start afresh on every call
    for (;;) {
        // With no '+' in the option string, glibc by default moves operands behind the options, so
        // "--compare A B --json" works and the operands start at optind after the loop.
        const int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                help = true;
                break;
            case kVersionOption:
                version = true;
                break;
            case kNewAppId:
                newId = true;
                break;
            case kCheck:
                check = true;
                break;
            case kJson:
                json = true;
                // An optional argument must be attached with '='. In "--json short" optarg is
                // null, and "short" stays behind as an operand.
                if (optarg && strcmp(optarg, "short") != 0 && strcmp(optarg, "pretty") != 0)
                    return usageError(err, std::string("invalid argument '") + optarg + "' for '--json' (pretty or short)");
                pretty = !(optarg && strcmp(optarg, "short") == 0);  // the last form given wins
                break;
            case kCompare:
                // Set before the copy of optarg below, which may already throw.
                g_outOfMemoryStatus = 2;  // 1 would say "the lines differ"
                compare = true;
                // Only the first line is the option's value; the second, if given, is an operand.
                first = optarg;
                break;
            case kAccept: {
                std::string why;
                if (!parseAcceptRule(optarg, &rule, &why)) return usageError(err, why + " for '--accept'");
                accept = true;
                break;
            }
            case kAppSpecific:
                // An empty appId means the plain line further on, so an empty value would silently
                // drop the request for an app line.
                if (*optarg == 0) return usageError(err, "the application ID of '--app-specific' must not be empty");
                app = true;
                appId = optarg;
                break;
            default:
                return usageError(err, badOption(c, argv));
        }
    }
    // Checked only after the loop, so a bad option anywhere gives status 2 even beside --help.
    if (help) return emit(kHelp, out, err, 0, 1);
    if (version) return emit(kVersion, out, err, 0, 1);
    const int operands = argc - optind;
    if (newId) {
        if (compare || app || json || accept) return usageError(err, "--new-app-id stands alone");
        if (operands > 0) return usageError(err, std::string("unexpected argument '") + argv[optind] + "'");
        const std::string id = newAppId();
        if (id.empty()) {
            fprintf(err, "%s: no random bytes: %s\n", kProgram, strerror(errno));
            return 1;
        }
        return emit(id + "\n", out, err, 0, 1);
    }
    // Also catches --accept beside --check, as that mode is handled below.
    if (accept && !compare) return usageError(err, "--accept needs --compare");
    if (check) {
        if (compare || app) return usageError(err, "--check cannot be used with --compare or --app-specific");
        if (operands > 0) return usageError(err, std::string("unexpected argument '") + argv[optind] + "'");
        const MachineReport report = inspectMachine();
        const CheckResult result = checkReport(report);
        // A result that did not reach its reader is trouble, never "fine".
        return emit(json ? formatCheckJson(result, pretty) : formatCheckText(result), out, err, result.status, 2);
    }
    if (compare) {
        // A is not counted among the operands, so one is allowed: in "--compare A B C"
        // argv[optind] is B and the message names C.
        if (operands > 1) return usageError(err, std::string("unexpected argument '") + argv[optind + 1] + "'");
        CompareRequest request;
        request.secondIsHost = operands == 0;
        request.appId = appId;
        // Points to the local rule, which outlives the call below; null says that no rule was
        // given.
        request.rule = accept ? &rule : nullptr;
        request.json = json;
        request.pretty = pretty;
        const std::string second = !request.secondIsHost ? argv[optind] : hostLine(appId, err);
        // 2 and not 1, which would tell a script that the lines differ.
        if (second.empty()) return 2;
        const int status = compareMachineIdLines(first, second, request, out, err);
        // A result that did not reach its reader is trouble, never "equal"
        // or "different".
        return written(out, err) ? status : 2;
    }
    if (operands > 0) return usageError(err, std::string("unexpected argument '") + argv[optind] + "'");
    // Without --json an app ID asks for the bare line, so no report is built; with --json it falls
    // through to the full report.
    if (app && !json) {
        const std::string line = hostLine(appId, err);
        return line.empty() ? 1 : emit(line + "\n", out, err, 0, 1);
    }
    // A report without a line is written, and its status says so.
    const MachineReport report = inspectMachine(appId);
    return emit(json ? formatReportJson(report, pretty) : formatReportText(report), out, err, report.failure ? 1 : 0, 1);
}

}  // namespace

// Gives 1, or 2 once the latest run has met --compare; the value stays after runInspector returns.
int outOfMemoryStatus() { return g_outOfMemoryStatus; }

int runInspector(int argc, char** argv, FILE* out, FILE* err) {
    // Undoes the 2 that an earlier --compare run in the same process may have left.
    g_outOfMemoryStatus = 1;
    try {
        // The try covers option parsing too, since building strings and error messages can also
        // run out of memory.
        return inspect(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        fprintf(err, "%s: %s\n", kProgram, strerror(ENOMEM));  // nothing that allocates
        return g_outOfMemoryStatus;
    }
}

}  // namespace machineid
