// The tool: prints this host's machine ID line, or, when a source failed or
// memory ran out, nothing on standard output and one line on standard error.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "machineid/machineid.h"

namespace {

const char kProgram[] = "getmachineid";

// Writes the machine ID line to standard output; false, with one line on
// standard error, when there is no line or it could not be written.
bool PrintMachineID() {
    MachineId id;
    const std::string line = id.GetMachineId();
    if (line.empty()) {
        fprintf(stderr, "%s: %s: %s\n", kProgram, id.failure().step.c_str(), strerror(id.failure().error));
        return false;
    }
    const std::string text = line + "\n";
    const bool written = fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (fflush(stdout) == 0 && written) return true;
    fprintf(stderr, "%s: write error: %s\n", kProgram, strerror(errno));
    return false;
}

// Memory ran out: one line and status 1, without the exception that might
// itself find no memory, and without the line.
[[noreturn]] void outOfMemory() {
    static const char said[] = "getmachineid: Cannot allocate memory\n";
    (void)!write(STDERR_FILENO, said, sizeof said - 1);
    _exit(1);
}

}  // namespace

int main(int, char**) {
    // A reader that has gone is a failed write, reported by the status.
    signal(SIGPIPE, SIG_IGN);
    std::set_new_handler(outOfMemory);
    return PrintMachineID() ? 0 : 1;
}
