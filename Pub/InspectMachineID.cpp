#include <signal.h>
#include <stdio.h>

#include "inspect.h"

int main(int argc, char** argv) {
    // A reader that has gone is a failed write, reported like any other.
    signal(SIGPIPE, SIG_IGN);
    return runInspector(argc, argv, stdout, stderr);
}
