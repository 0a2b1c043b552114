// The inspector's command line.
#ifndef PUB_INSPECT_CLI_H
#define PUB_INSPECT_CLI_H

#include <stdio.h>

namespace machineid {

// The whole command line of the inspector: parses argv, runs the mode it
// asks for and returns the exit status.
int runInspector(int argc, char** argv, FILE* out, FILE* err);

}  // namespace machineid

#endif
