// The inspector: explains this host's machine ID.
#include <signal.h>
#include <stdio.h>

#include "inspect_cli.h"

int main(int argc, char** argv) {
    // A reader that has gone is a failed write, reported like any other.
    signal(SIGPIPE, SIG_IGN);
    return machineid::runInspector(argc, argv, stdout, stderr);
}
