// The inspector: explains this host's machine ID.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "inspector.h"

namespace {

// Memory ran out: one line and the status of an error, without the
// exception that might itself find no memory.
[[noreturn]] void outOfMemory() {
    static const char said[] = "getmachineid-inspect: Cannot allocate memory\n";
    (void)!write(STDERR_FILENO, said, sizeof said - 1);
    _exit(machineid::outOfMemoryStatus());
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that has gone is a failed write, which ends it quietly with
    // that status.
    signal(SIGPIPE, SIG_IGN);
    std::set_new_handler(outOfMemory);
    return machineid::runInspector(argc, argv, stdout, stderr);
}
