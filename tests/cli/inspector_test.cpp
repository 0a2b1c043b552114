// The inspector's command line: its options, modes, statuses and messages,
// and a failed write in every mode.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>
#include <string.h>

#include "inspector.h"
#include "machineid/machineid_c.h"
#include "support/worked_example.h"

using namespace machineid;
using machineid::testing_lines::kWorkedLine;

namespace {

// Drives the inspector inside the test process, as a shell would start it, and checks status,
// standard output and standard error together. Tables of command lines go through inspector, which
// builds the argument vector, calls runInspector on temporary files and returns what was written
// as an InspectorRun. Refusals are compared word for word, successful runs by a part of their
// output, found with has. A second test gives the inspector a device that refuses writes, and a
// third holds the --accept option and machineid_accepts to the same expected answers.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves to the start and collects bytes until EOF, so the text may have any length and may hold a
// zero byte. It leaves the stream open: closing it is the caller's task.
std::string captured(FILE* f) {
    std::string s;
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

// The result of one run. out stays empty when the caller supplied the output stream, so there it
// does not tell whether anything was printed.
struct InspectorRun {
    int status;
    std::string out, err;
};

// Without out, the output goes to a temporary file that is read back and closed here. With out,
// the caller keeps the stream: it is neither read nor closed, as /dev/full could not give back
// what was written. Many runs share one process, so option-parsing state left behind by one run
// could change the result of a later one.
InspectorRun inspector(std::vector<const char*> args, FILE* out = nullptr) {
    // Position 0 holds the program name, as in main, so parsing starts at the first real argument.
    // The casts are there because the vector holds char*, while the arguments come as const char*.
    std::vector<char*> argv{const_cast<char*>("getmachineid-inspect")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    // A C argument vector ends in a null pointer that is not counted. With --json=short alone the
    // vector has three entries and the count passed below is 2.
    argv.push_back(nullptr);
    FILE* o = out ? out : tmpfile();
    FILE* e = tmpfile();
    InspectorRun r;
    r.status = runInspector(static_cast<int>(argv.size() - 1), argv.data(), o, e);
    // Both streams must be read before they are closed, since a file from tmpfile is removed on
    // closing.
    r.out = out ? "" : captured(o);
    r.err = captured(e);
    if (!out) fclose(o);
    fclose(e);
    return r;
}

// Builds one table, first from literal rows and then from rows with computed values, and runs it
// in a single loop at the end. The rows hold messages in full, so a change to the wording of an
// error, to the list of warning codes or to an option's name has to be made here too.
TEST(InspectorCommandLine, OptionsStatusesAndMessages) {
    const char* line = kWorkedLine;
    // Gives the value of --compare joined by "=", to be read like the separate form. The string
    // needs a name that lasts through the test, because the table keeps only its c_str() pointer.
    const std::string joined = std::string("--compare=") + line;
    // Usage errors end in this hint, but an error in the data may not: an unknown option has it,
    // while the malformed line "abc" is reported without it. Each row therefore adds it, or leaves
    // it out, explicitly.
    const std::string tryHelp = "Try 'getmachineid-inspect --help' for more information.\n";
    // The messages about --known quote this list whole, joined by a comma and a blank and in
    // alphabetical order. A code added to the inspector must be put in its place here, or those
    // rows fail.
    const std::string codes =
        "changed-hardware-address, container-identity, container-network, dynamic-address, identifies-nothing, "
        "identity-contributes-nothing, identity-files-disagree, identity-first-boot, identity-first-unused, identity-none, "
        "identity-read-error, identity-unusual-form, interface-list-truncated, interface-several-slots, interfaces-unavailable, "
        "locally-administered-address, more-than-eight-records, no-carrier, no-line, random-hardware-address, request-failed, "
        "root-network-not-host, set-hardware-address, slot-equals-index, virtual-interface, virtual-machine, wireless-interface, "
        "wsl-adapters, zero-hardware-address";
    // One command line and what it must give. The arguments are borrowed pointers, so strings
    // built at run time must outlive the loop that runs the table.
    struct Case {
        std::vector<const char*> args;
        int status;
        std::string err;     // exactly, for status 2; empty otherwise
        // Its meaning depends on the status. For 0 and 1 it need only occur somewhere in the
        // output; for 2 it is the whole output, so an empty text there demands that nothing was
        // printed.
        std::string outHas;  // a part of standard output
    };
    // Rows that print the running host's own line check only its stable beginning, since the
    // values differ between machines. Several rows fix how options combine: the last --json form
    // wins, a unique abbreviation such as --vers is taken, and --json=short shapes the error even
    // when it follows the faulty option. The vector is not const because rows are appended below;
    // they must be added before the loop to be run.
    std::vector<Case> cases = {
        {{"--help"}, 0, "", "Usage: getmachineid-inspect [--json[=pretty|short]]"},
        {{"-h"}, 0, "", "--compare A [B]"},
        {{"--json", "--help"}, 0, "", "Usage:"},
        {{"--version"}, 0, "", "getmachineid-inspect (getmachineid) " MACHINEID_PROJECT_VERSION "\n"},
        {{"--vers"}, 0, "", "License MIT"},
        {{"--compare", line, line}, 0, "", "the lines are equal"},
        {{joined.c_str(), line}, 0, "", "the lines are equal"},
        {{"--compare", line, "--", "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"}, 1, "", "group 0: the machine identity file"},
        {{"--json=short"}, 0, "", "{\"line\":"},
        {{"--json=pretty"}, 0, "", "{\n  \"line\": "},
        {{"--json"}, 0, "", "{\n  \"line\": "},
        {{}, 0, "", "group  text  value  source"},
        {{"--bogus"}, 2, "getmachineid-inspect: unrecognized option '--bogus'\n" + tryHelp, ""},
        {{"-x"}, 2, "getmachineid-inspect: invalid option -- 'x'\n" + tryHelp, ""},
        {{"--help=yes"}, 2, "getmachineid-inspect: option '--help' doesn't allow an argument\n" + tryHelp, ""},
        {{"--he=x"}, 2, "getmachineid-inspect: option '--help' doesn't allow an argument\n" + tryHelp, ""},
        {{"--version=1"}, 2, "getmachineid-inspect: option '--version' doesn't allow an argument\n" + tryHelp, ""},
        // The faulty option is told from getopt's state, never from a
        // neighbouring argument.
        {{"", "-xy"}, 2, "getmachineid-inspect: invalid option -- 'x'\n" + tryHelp, ""},
        {{"-xh"}, 2, "getmachineid-inspect: invalid option -- 'x'\n" + tryHelp, ""},
        {{"-hx"}, 2, "getmachineid-inspect: invalid option -- 'x'\n" + tryHelp, ""},
        // In JSON mode every error is JSON on standard output too.
        {{"--json", "--bogus=1"}, 2, "getmachineid-inspect: unrecognized option '--bogus=1'\n" + tryHelp,
         "{\n  \"error\": \"unrecognized option '--bogus=1'\",\n  \"status\": 2\n}\n"},
        {{"--json=short", "--json=pretty"}, 0, "", "{\n  \"line\": "},
        {{"--json=pretty", "--json=short"}, 0, "", "{\"line\":"},
        {{"--json=short", "--json"}, 0, "", "{\n  \"line\": "},
        {{"--json=long"}, 2, "getmachineid-inspect: invalid argument 'long' for '--json' (pretty or short)\n" + tryHelp,
         "{\n  \"error\": \"invalid argument 'long' for '--json' (pretty or short)\",\n  \"status\": 2\n}\n"},
        {{"--json=short", "extra"}, 2, "getmachineid-inspect: unexpected argument 'extra'\n" + tryHelp,
         "{\"error\":\"unexpected argument 'extra'\",\"status\":2}\n"},
        {{"--check", "--root=/nonexistent", "--js=short"}, 2,
         "getmachineid-inspect: the root '/nonexistent': No such file or directory\n" + tryHelp,
         "{\"error\":\"the root '/nonexistent': No such file or directory\",\"status\":2}\n"},
        {{"--json=short", "--app-specific="}, 2, "getmachineid-inspect: the application ID of '--app-specific' must not be empty\n" + tryHelp,
         "{\"error\":\"the application ID of '--app-specific' must not be empty\",\"status\":2}\n"},
        {{"--compare", line, "--accept=bogus", "--json=short"}, 2,
         "getmachineid-inspect: invalid rule 'bogus' (identity, identity+N or N, with N from 1 to 99; identity+0 is identity) for "
         "'--accept'\n" + tryHelp,
         "{\"error\":\"invalid rule 'bogus' (identity, identity+N or N, with N from 1 to 99; identity+0 is identity) for "
         "'--accept'\",\"status\":2}\n"},
        {{"--compare"}, 2, "getmachineid-inspect: option '--compare' requires an argument\n" + tryHelp, ""},
        {{"--compare", "a", "b", "c"}, 2, "getmachineid-inspect: unexpected argument 'c'\n" + tryHelp, ""},
        {{"--json=short", "--compare", line, line}, 0, "", "{\"equal\":true,"},
        {{"--json=short", "--compare", line, "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"}, 1, "",
         "\"evidence_known\":true,\"identity_shared\":false,\"adapters_in_first\":1,\"adapters_present\":1,\"pieces_in_first\":2,"
         "\"pieces_shared\":1,\"shared\":[\"adapter:W2iu\"],\"verdict\":\"uncertain\",\"case\":\"identity-changed-adapters-kept\""},
        {{"--json=short", "--compare", line, "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"}, 1, "",
         "\"evidence\":[\"adapter:W2iu\"],\"identifies_nothing\":false}"},
        {{"--compare", line, line, "--accept=identity+1"}, 0, "", "rule identity+1: holds\n"},
        {{"--compare", line, "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "--accept", "1"}, 0, "", "rule 1: holds\n"},
        {{"--compare", line, "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "--accept=identity"}, 1, "", "rule identity: does not hold\n"},
        {{"--accept=identity"}, 2, "getmachineid-inspect: --accept needs --compare\n" + tryHelp, ""},
        // Abbreviations of several options, and modes that conflict, each
        // refused alike whatever the order.
        // In JSON mode an error is JSON too, on standard output.
        {{"--json=short", "--compare", "abc", line}, 2,
         "getmachineid-inspect: the first line: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n",
         "{\"error\":\"the first line: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \\\"-\\\")\",\"status\":2}\n"},
        {{"--c"}, 2, "getmachineid-inspect: option '--c' is ambiguous; possibilities: '--compare' '--check' '--create' '--chance-bound'\n" + tryHelp, ""},
        {{"--a=x"}, 2, "getmachineid-inspect: option '--a' is ambiguous; possibilities: '--app-specific' '--accept'\n" + tryHelp, ""},
        {{"--check", "--new-app-id"}, 2, "getmachineid-inspect: --check and --new-app-id cannot be used together\n" + tryHelp, ""},
        {{"--new-app-id", "--check"}, 2, "getmachineid-inspect: --check and --new-app-id cannot be used together\n" + tryHelp, ""},
        {{"--json=short", "--new-app-id"}, 2, "getmachineid-inspect: --new-app-id and --json cannot be used together\n" + tryHelp,
         "{\"error\":\"--new-app-id and --json cannot be used together\",\"status\":2}\n"},
        {{"--check", "--app-specific=app"}, 2, "getmachineid-inspect: --check and --app-specific cannot be used together\n" + tryHelp, ""},
        {{"--match", "x", "--compare", line}, 2, "getmachineid-inspect: --compare and --match cannot be used together\n" + tryHelp, ""},
        // Options in any order: a mode's value may follow an option.
        {{"--compare", "--json=short", line, line}, 0, "", "{\"equal\":true,"},
        // Joined, the value is the value, even one that looks like an option.
        {{"--match=--json", "--json=short"}, 2, "getmachineid-inspect: --json: No such file or directory\n",
         "{\"error\":\"--json: No such file or directory\",\"status\":2}\n"},
        {{"--match", "--json"}, 2, "getmachineid-inspect: option '--match' requires an argument\n" + tryHelp,
         "{\n  \"error\": \"option '--match' requires an argument\",\n  \"status\": 2\n}\n"},
        // The codes of --known are listed where one is wrong; blanks around
        // a code are taken.
        {{"--check", "--known=virtual-machin"}, 2, "getmachineid-inspect: unknown warning code 'virtual-machin' for '--known' (one of " + codes + ")\n" + tryHelp, ""},
        {{"--check", "--known=virtual-machine,"}, 2, "getmachineid-inspect: an empty warning code for '--known' (codes joined by commas: " + codes + ")\n" + tryHelp, ""},
        {{"--check", "--known="}, 2, "getmachineid-inspect: no warning code for '--known' (codes joined by commas: " + codes + ")\n" + tryHelp, ""},
        {{"--check", "--known= , "}, 2, "getmachineid-inspect: no warning code for '--known' (codes joined by commas: " + codes + ")\n" + tryHelp, ""},
        {{"--check", "--known=no-carrier, nope"}, 2, "getmachineid-inspect: unknown warning code 'nope' for '--known' (one of " + codes + ")\n" + tryHelp, ""},
        // Nothing to match, a line without its store, operands no mode takes.
        {{"--match", "", "store.txt"}, 2, "getmachineid-inspect: the line to match is empty\n" + tryHelp, ""},
        {{"--json=short", "--match", "", "store.txt"}, 2, "getmachineid-inspect: the line to match is empty\n" + tryHelp,
         "{\"error\":\"the line to match is empty\",\"status\":2}\n"},
        {{"--match", line}, 2, std::string("getmachineid-inspect: '") + line + "' is a line, not a store: give the store after it (--match LINE STORE)\n" + tryHelp, ""},
        // --enroll's own options, and what it refuses.
        {{"--label=x"}, 2, "getmachineid-inspect: --label needs --enroll\n" + tryHelp, ""},
        {{"--enroll-also=clone-of"}, 2, "getmachineid-inspect: --enroll-also needs --enroll\n" + tryHelp, ""},
        {{"--chance-bound=0.5"}, 2, "getmachineid-inspect: --chance-bound needs --match, --enroll or --reconcile\n" + tryHelp, ""},
        {{"--match", line, "s", "--label=x"}, 2, "getmachineid-inspect: --match and --label cannot be used together\n" + tryHelp, ""},
        {{"--enroll", line, "s", "--enroll-also=clone"}, 2,
         "getmachineid-inspect: unknown outcome 'clone' for '--enroll-also' (clone-of, re-image-of or ambiguous, joined by commas)\n" +
             tryHelp, ""},
        {{"--enroll", line, "s", "--label=a\nb"}, 2,
         "getmachineid-inspect: the label 'a\\x0ab': byte 2 is the control character 0x0a for '--label'\n" + tryHelp, ""},
        {{"--enroll", line, "-"}, 2, "getmachineid-inspect: a store enrolled into is a file, not standard input\n" + tryHelp, ""},
        {{"--enroll", "-", "s", "--label=x"}, 2,
         "getmachineid-inspect: --label is for one line: the rows of a file of lines carry their labels\n" + tryHelp, ""},
        {{"--enroll", "", "s"}, 2, "getmachineid-inspect: the line to enroll is empty\n" + tryHelp, ""},
        {{"--enroll", "abc", "/nonexistent/store"}, 2,
         "getmachineid-inspect: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n", ""},
        {{"--version", "extra"}, 2, "getmachineid-inspect: unexpected argument 'extra'\n" + tryHelp, ""},
        {{"--help", "extra"}, 2, "getmachineid-inspect: unexpected argument 'extra'\n" + tryHelp, ""},
        // "--" where the mode's value would be ends the options: the value
        // follows it.
        {{"--match", "--", "/nonexistent/store"}, 2, "getmachineid-inspect: /nonexistent/store: No such file or directory\n", ""},
        {{"--compare", "--", "--x"}, 2, "getmachineid-inspect: the first line: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n", ""},
        {{"--check", "--known=no-line"}, 2, "getmachineid-inspect: no-line, a line that cannot be had now, is never known\n" + tryHelp, ""},
        {{"--known=virtual-machine"}, 2, "getmachineid-inspect: --known needs --check\n" + tryHelp, ""},
        {{"--match", "-", "-"}, 2, "getmachineid-inspect: the lines and the store cannot both be standard input\n" + tryHelp, ""},
        {{"--reconcile", "x", "--match", "y"}, 2, "getmachineid-inspect: --match and --reconcile cannot be used together\n" + tryHelp, ""},
        {{"--reconcile", "x", "--root=/"}, 2, "getmachineid-inspect: --reconcile and --root cannot be used together\n" + tryHelp, ""},
        {{"--reconcile", "x", "y"}, 2, "getmachineid-inspect: unexpected argument 'y'\n" + tryHelp, ""},
        {{"--json=short", "--reconcile", "/nonexistent/store"}, 2, "getmachineid-inspect: /nonexistent/store: No such file or directory\n",
         "{\"error\":\"/nonexistent/store: No such file or directory\",\"status\":2}\n"},
        // The line of a host without identity file and adapters, the issue's
        // example: equal groups that carry nothing accept no rule.
        {{"--compare", "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "L1HR-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x",
          "--accept=identity"},
         1, "", "verdict: uncertain: the first line identifies nothing"},
        {{"--compare", "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "L1HR-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x",
          "--accept=identity"},
         1, "", "rule identity: does not hold\n"},
        {{"--app-specific=5f0c1a9e3b7d42c68e1f0a2b3c4d5e6"}, 2,
         "getmachineid-inspect: the app ID '5f0c1a9e3b7d42c68e1f0a2b3c4d5e6' looks like a 128-bit ID but is not one: give 32 "
         "hexadecimal digits, or a UUID of them (8-4-4-4-12 with dashes), without braces or white space around it for "
         "'--app-specific'\n" + tryHelp,
         ""},
        {{"--compare", line, "--app-specific={5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}"}, 2,
         "getmachineid-inspect: the app ID '{5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}' looks like a 128-bit ID but is not one: give 32 "
         "hexadecimal digits, or a UUID of them (8-4-4-4-12 with dashes), without braces or white space around it for "
         "'--app-specific'\n" + tryHelp,
         ""},
        {{"--app-specific=5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f\r"}, 2,
         "getmachineid-inspect: the app ID '5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f\\r' looks like a 128-bit ID but is not one: give 32 "
         "hexadecimal digits, or a UUID of them (8-4-4-4-12 with dashes), without braces or white space around it for "
         "'--app-specific'\n" + tryHelp,
         ""},
        {{"--compare", line, line, "--accept=most"}, 2,
         "getmachineid-inspect: invalid rule 'most' (identity, identity+N or N, with N from 1 to 99; identity+0 is identity) for "
         "'--accept'\n" + tryHelp, ""},
        {{"--compare", "bad", line}, 2, "getmachineid-inspect: the first line: the line has 3 characters; a machine ID has 49 (ten groups of four, joined by \"-\")\n", ""},
    };
    // A chance bound lies strictly between 0 and 1, and belongs to --match
    // and --reconcile.
    const std::string boundHelp = "' for '--chance-bound' (a number strictly between 0 and 1, such as 0.01 or 1e-6)\n" + tryHelp;
    // Covers both excluded ends, values outside them, and text that is not wholly a plain decimal.
    // A check resting on strtod alone would let several through: it takes leading blanks, a plus
    // sign, hexadecimal, nan and inf. 1e-400 is above 0 as written but too small for a double,
    // where it becomes 0, and it must be refused as well.
    static const char* const kBadBounds[] = {"--chance-bound=0",   "--chance-bound=1",     "--chance-bound=-0.5", "--chance-bound=1.5",
                                             "--chance-bound=abc", "--chance-bound=0.01x", "--chance-bound=",     "--chance-bound=nan",
                                             "--chance-bound=inf", "--chance-bound=1e-400", "--chance-bound= 0.5", "--chance-bound=0.5 ",
                                             "--chance-bound=0x1p-3", "--chance-bound=+0.5", "--chance-bound=1e",  "--chance-bound=."};
    // The message quotes only the value, so the pointer is moved past the option's name:
    // "--chance-bound=1e" gives '1e', and "--chance-bound=" gives ''. The store operand is
    // standard input, so the bound has to be refused before the store is read, or the result would
    // depend on the test's own input.
    for (const char* bad : kBadBounds)
        cases.push_back({{"--reconcile", "-", bad}, 2,
                         std::string("getmachineid-inspect: invalid chance bound '") + (bad + strlen("--chance-bound=")) + boundHelp, ""});
    // Decimals of every form are taken, a value below a normal double's too,
    // and the bound is written back as the number it was.
    // (the option, the bound written, the status: 0 known, 1 new where the
    // bound is below the chance of the line's own row)
    static const struct {
        // written is the number expected in the JSON, which need not be spelled as it was given:
        // ".5" and "5e-1" both come back as 0.5, and "1E-6" as 1e-06.
        const char *option, *written;
        int status;
    } kGoodBounds[] = {{"--chance-bound=0.5", "0.5", 0},       {"--chance-bound=.5", "0.5", 0},
                       {"--chance-bound=5e-1", "0.5", 0},      {"--chance-bound=1E-6", "1e-06", 0},
                       {"--chance-bound=1e-310", "1e-310", 1}, {"--chance-bound=0.9999999999999999", "0.9999999999999999", 0}};
    // A store whose one row is the worked line, so matching that line finds itself. The lambda
    // runs once and the path stays valid for the pointers kept in the table; the process ID in the
    // name keeps test processes running at the same time apart.
    static const std::string store = [] {
        const std::string path = testing::TempDir() + "/bounds-store" + std::to_string(getpid());
        FILE* f = fopen(path.c_str(), "w");
        fprintf(f, "%s\n", kWorkedLine);
        // Closing flushes the buffered row to disk. Without it the inspector, which opens the file
        // by its path, could find an empty store.
        fclose(f);
        return path;
    }();
    // Operands that point the wrong way are named for what they are.
    const std::string lowered = "6ewh-cajc-qqip-w2iu-nex+-z1dj-xmmv-ls9o-g86f-ol3x";
    // The store exists, so the message can only concern the first operand. It must be reported as
    // a missing file of lines, whereas "abc" in the table above is judged as a line of 3
    // characters.
    cases.push_back({{"--match", "nosuch.txt", store.c_str()}, 2,
                     "getmachineid-inspect: nosuch.txt: No such file or directory (the file of lines to match)\n" + tryHelp, ""});
    // The same mistake under --enroll must say what the file was wanted for: "to enroll" in place
    // of "to match".
    cases.push_back({{"--enroll", "nosuch.txt", store.c_str()}, 2,
                     "getmachineid-inspect: nosuch.txt: No such file or directory (the file of lines to enroll)\n" + tryHelp, ""});
    // Here the operands are swapped: an existing file stands first and a line second. The message
    // names the line and shows the right order, where a plain attempt to open the line as a store
    // would report a missing file.
    cases.push_back({{"--match", store.c_str(), kWorkedLine}, 2,
                     std::string("getmachineid-inspect: '") + kWorkedLine +
                         "' is a line, not a store: the store comes after the line (--match LINE STORE)\n" + tryHelp, ""});
    // The lowercased line still has 49 characters in ten groups of four, so its length and shape
    // give nothing away. It must end in an error, not in the outcome "new", which would hide that
    // the line was damaged on its way. This is an error in the data, so no hint about --help
    // follows.
    cases.push_back({{"--match", lowered.c_str(), store.c_str()}, 2,
                     "getmachineid-inspect: the line: its letters are not in the case the tool wrote them (Base64 tells upper from lower "
                     "case): was it lowercased or uppercased?\n", ""});
    // Matches the stored line against its own store and looks for the bound in the short JSON. The
    // comma after the number closes it: without it, an expected 0.5 would also be found in 0.55.
    for (const auto& good : kGoodBounds)
        cases.push_back({{"--match", kWorkedLine, store.c_str(), good.option, "--json=short"}, good.status, "",
                         std::string("\"chance_bound\":") + good.written + ","});
    // The same option gives two different errors. Alone it needs a mode that takes it, as a row
    // above shows; beside --check, a mode that does not, the two are named as a conflict.
    cases.push_back({{"--check", "--chance-bound=0.5"}, 2,
                     "getmachineid-inspect: --check and --chance-bound cannot be used together\n" + tryHelp, ""});
    for (const Case& c : cases) {
        const InspectorRun r = inspector(c.args);
        // Labels a failure with the first argument only. Many rows begin alike, with --json=short
        // or --compare for example, so the values printed with the failure are needed to tell
        // which row it was.
        const std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what;
        // A refusal is fully determined by the command line, so both streams are compared exactly.
        // In JSON mode the error must appear twice: as text on standard error and as an object on
        // standard output.
        if (c.status == 2) {
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.out, c.outHas) << what;  // nothing, or the error as JSON
        } else {
            // Status 1 is an answer, such as lines that differ or a rule that does not hold, not a
            // failure, so standard error must stay empty for it as for 0.
            EXPECT_EQ(r.err, "") << what;
            EXPECT_TRUE(has(r.out, c.outHas)) << what << "\n" << r.out;
        }
    }
    // The version line carries the project's version, as the packages do.
    EXPECT_EQ(inspector({"--version"}).out.substr(0, 42), "getmachineid-inspect (getmachineid) " + std::string(MACHINEID_PROJECT_VERSION) + "\n");
}

// Output to a stream is buffered, so a full device may show only when the buffer is flushed. The
// inspector must therefore flush and check before it returns: the message is expected in the error
// text of the run itself, before the test closes the stream.
TEST(InspectorCommandLine, EveryModeReportsAFailedWrite) {
    const char* line = kWorkedLine;
    struct Case {
        std::vector<const char*> args;
        int status;
    };
    // The failure status depends on the mode. Printing a line, the help or the version gives 1,
    // but --compare gives 2, because 1 already means that the lines differ; a script would
    // otherwise take a full disk for a difference. Both an equal and a differing pair are tried,
    // so neither answer may hide the failed write.
    const Case cases[] = {
        {{"--help"}, 1}, {{"--version"}, 1}, {{}, 1}, {{"--json"}, 1}, {{"--json=short"}, 1},
        {{"--compare", line, line}, 2}, {{"--compare", line, "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"}, 2},
    };
    for (const Case& c : cases) {
        // On Linux this device opens normally and fails each write with ENOSPC, the source of "No
        // space left on device" below. It is opened anew for each case, as a stream keeps its
        // error flag and its unwritten data.
        FILE* full = fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        const InspectorRun r = inspector(c.args, full);
        fclose(full);
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.err, "getmachineid-inspect: write error: No space left on device\n");
    }
}

// The acceptance rules' edges, one table through the inspector's --accept
// and the C interface alike, as the rule's grammar says: "identity",
// "identity+N" or "N" with N from 1 to 99 (identity+0 is identity, and a
// leading zero is a digit of N); nothing else. The worked host against its
// clone shares the identity alone (one of its two pieces), against the
// moved host the identity and its one card.
TEST(InspectorCommandLine, AcceptanceRulesAtTheirEdges) {
    using namespace machineid::testing_lines;
    // The worked line with one group changed: group 3, its only adapter, goes from W2iu to Da6E.
    // The identity group 6eWH stays, so one of the first line's two pieces is shared.
    const std::string clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x";
    // The rows show how N counts. "2" fails for the clone, which shares one piece, and holds for
    // the moved host, which shares two. "99" holds for the moved host as well, though the worked
    // line has just two pieces: a number above what the first line has is met when all of it is
    // shared. "identity+99" likewise asks for the one adapter there is.
    const struct {
        const char* rule;
        // Where valid is false the other two values are not consulted: both interfaces are then
        // expected to refuse the rule whichever line it is tried on.
        bool valid, clone, moved;  // a rule; whether it holds of the clone, of the moved host
    } cases[] = {
        {"identity", true, true, true},        {"identity+0", true, true, true},   {"identity+1", true, false, true},
        {"identity+99", true, false, true},    {"identity+01", true, false, true}, {"1", true, true, true},
        {"2", true, false, true},              {"99", true, false, true},          {"01", true, true, true},
        {"identity+100", false, false, false}, {"0", false, false, false},         {"00", false, false, false},
        {"100", false, false, false},          {" 1", false, false, false},        {"1 ", false, false, false},
        {"+1", false, false, false},           {"-1", false, false, false},        {"identity+", false, false, false},
        {"identity +1", false, false, false},  {"identity+-1", false, false, false}, {"IDENTITY", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        // Joining the rule to the option makes it the value whatever it looks like, so "-1", " 1"
        // and the empty text reach the rule's own check and are not taken for another option or a
        // missing argument.
        const std::string option = std::string("--accept=") + c.rule;
        // The first pair spells out its type so that the list's element type can be deduced; the
        // second is then built from plain braces.
        for (const auto& [other, holds] : {std::pair<std::string, bool>{clone, c.clone}, {kMoved, c.moved}}) {
            const InspectorRun r = inspector({"--compare", kWorked.c_str(), other.c_str(), option.c_str()});
            // As an exit status 0 means the rule holds and 1 that it does not, the reverse of the
            // value machineid_accepts stores. An invalid rule gives 2.
            EXPECT_EQ(r.status, c.valid ? (holds ? 0 : 1) : 2) << "'" << c.rule << "' against " << other;
            // -1 is neither of the two answers, so it shows whether the call wrote a result at
            // all.
            int got = -1;
            const int rc = machineid_accepts(kWorked.c_str(), other.c_str(), nullptr, 0, c.rule, &got);
            // The error number is the return value itself, so errno is not consulted. A rule that
            // does not hold is still a successful call: for "2" against the clone rc is 0 and got
            // is 0.
            EXPECT_EQ(rc, c.valid ? 0 : EINVAL) << "'" << c.rule << "'";
            EXPECT_EQ(got, c.valid ? (holds ? 1 : 0) : -1) << "'" << c.rule << "' against " << other;  // nothing written when refused
        }
    }
}

}  // namespace
