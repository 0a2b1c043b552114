/*
 * Turns a command line into one of five results: the help, the version, a comparison of two lines,
 * the bare app-specific line, or the full report as text or JSON. Options are all parsed into
 * local flags before a mode is chosen, so their order on the command line does not pick the mode.
 * Output goes to the caller's out and complaints to err, and the return value is the exit status.
 * Each mode ends with a check that its output was really written, since a failed write changes the
 * status.
 */
#include <errno.h>
#include <getopt.h>
#include <string.h>

#include "app_specific.h"
#include "inspect.h"
#include "machineid_version.h"

namespace {

const char kProgram[] = "getmachineid-inspect";

const char kHelp[] =
    "Usage: getmachineid-inspect [--json[=pretty|short]] [--app-specific=ID]\n"
    "       getmachineid-inspect --app-specific=ID\n"
    "       getmachineid-inspect --compare LINE [LINE] [--app-specific=ID]\n"
    "       getmachineid-inspect -h | --help | --version\n"
    "\n"
    "Explains this host's machine ID: where each group comes from and which\n"
    "sources are known to change.\n"
    "\n"
    "      --json[=FORM]     the same report as one JSON object, indented with\n"
    "                        one field a line (pretty, the default) or on one\n"
    "                        line (short)\n"
    "      --compare A [B]   which groups of two lines differ, or of A and this\n"
    "                        host's line\n"
    "      --app-specific=ID this host's line for the application ID: the same\n"
    "                        shape, but not linkable to the lines other IDs\n"
    "                        give; with --json, its groups beside the plain\n"
    "                        ones; with --compare A, compared with A\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Exit status: 0 when all is well (for --compare: the lines are equal),\n"
    "1 when the lines differ or the report could not be written, 2 on a bad\n"
    "option or argument, a malformed line, or a --compare result that could\n"
    "not be written.\n";

const char kVersion[] =
    "getmachineid-inspect (getmachineid) " MACHINEID_VERSION "\n"
    "Copyright (C) 2026 the getmachineid authors.\n"
    "License MIT: <https://opensource.org/license/mit>.\n";

// A bad option or argument: what was wrong, and where help is.
int usageError(FILE* err, const std::string& what) {
    // Writes to err alone and returns the status, so a caller can return the call itself.
    fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", kProgram, what.c_str(), kProgram);
    return 2;
}

// Everything written to out reached it; otherwise says why on err.
bool written(FILE* out, FILE* err) {
    // Output may sit in the stdio buffer, so a full disk can show up only at the flush; ferror
    // adds the writes that failed before it.
    if (fflush(out) == 0 && !ferror(out)) return true;
    // Kept before fprintf can change errno.
    const int error = errno;
    fprintf(err, "%s: write error: %s\n", kProgram, error ? strerror(error) : "unknown error");
    return false;
}

// Writes text; the status is ok, or failed when it could not be written.
int emit(const std::string& text, FILE* out, FILE* err, int ok, int failed) {
    // The result of fputs can be ignored: a failed write sets the stream's error flag, which
    // written tests.
    fputs(text.c_str(), out);
    return written(out, err) ? ok : failed;
}

// Starting at 256 keeps these codes clear of every character getopt_long can return, such as 'h',
// ':' and '?'.
enum Option { kJson = 256, kCompare, kVersionOption, kAppSpecific };

// Besides getopt_long, badOption walks this table up to the entry without a name, so that entry
// must stay last.
const struct option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"json", optional_argument, nullptr, kJson},
    {"compare", required_argument, nullptr, kCompare},
    {"app-specific", required_argument, nullptr, kAppSpecific},
    {nullptr, 0, nullptr, 0},
};

// The message for an option getopt_long did not take.
std::string badOption(const char* arg, int code) {
    // getopt_long returns ':' for a missing argument because the option string starts with a
    // colon.
    if (code == ':') return std::string("option '") + arg + "' requires an argument";
    const std::string given = arg;
    if (given.compare(0, 2, "--") == 0) {
        // For "--help=x" the name is "help", which takes no argument, so the message says that.
        // Without an "=", find gives npos and the length is huge, so substr takes the whole rest.
        const std::string name = given.substr(2, given.find('=') - 2);
        for (const struct option* o = kOptions; o->name; ++o)
            if (given.find('=') != std::string::npos && name == o->name && o->has_arg == no_argument)
                return "option '--" + name + "' doesn't allow an argument";
        return "unrecognized option '" + given + "'";
    }
    return "invalid option -- '" + given.substr(1, 1) + "'";
}

}  // namespace

// Faulty options return at once, even after --help; the modes are tried only when the loop has
// ended, help first, then version, then --compare.
int runInspector(int argc, char** argv, FILE* out, FILE* err) {
    bool help = false, version = false, json = false, pretty = true, compare = false, app = false;
    std::string first, appId;
    // Silences getopt_long's own messages, which would go to stderr instead of err; badOption
    // words them here.
    opterr = 0;
    optind = 0;  // start afresh on every call
    for (;;) {
        const int c = getopt_long(argc, argv, ":h", kOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                help = true;
                break;
            case kVersionOption:
                version = true;
                break;
            case kJson:
                json = true;
                // optarg is null for a plain --json, which keeps the indented form.
                if (optarg && strcmp(optarg, "short") == 0) {
                    pretty = false;
                } else if (optarg && strcmp(optarg, "pretty") != 0) {
                    return usageError(err, std::string("invalid argument '") + optarg + "' for '--json' (pretty or short)");
                }
                break;
            case kCompare:
                compare = true;
                first = optarg;
                break;
            case kAppSpecific:
                // An empty ID must stop here, because further on an empty appId means that none
                // was given.
                if (*optarg == 0) return usageError(err, "the application ID of '--app-specific' must not be empty");
                app = true;
                appId = optarg;
                break;
            default:
                return usageError(err, badOption(argv[optind - 1], c));
        }
    }
    if (help) return emit(kHelp, out, err, 0, 1);
    if (version) return emit(kVersion, out, err, 0, 1);
    // What getopt_long left over, starting at argv[optind].
    const int operands = argc - optind;
    if (compare) {
        if (json) return usageError(err, "--json and --compare cannot be used together");
        if (operands > 1) return usageError(err, std::string("unexpected argument '") + argv[optind + 1] + "'");
        // The first line is the option's own argument and the second is an operand: "--compare A
        // B" leaves one operand, "--compare A" none, and then this host supplies the second line.
        const bool againstHost = operands == 0;
        // The host's sources are read only when no operand was given.
        const std::string second = !againstHost ? argv[optind] : app ? getAppSpecificMachineId(appId) : inspectMachine().line;
        const int status = compareMachineIdLines(first, second, againstHost, out, err);
        // A result that did not reach its reader is trouble, never "equal"
        // or "different".
        return written(out, err) ? status : 2;
    }
    if (operands > 0) return usageError(err, std::string("unexpected argument '") + argv[optind] + "'");
    // The bare line needs no report, so none is built; with --json the ID goes into the report
    // instead.
    if (app && !json) return emit(getAppSpecificMachineId(appId) + "\n", out, err, 0, 1);
    // appId is empty unless --app-specific was given, and then only the plain groups are computed.
    const MachineReport report = inspectMachine(appId);
    return emit(json ? formatReportJson(report, pretty) : formatReportText(report), out, err, 0, 1);
}
