// The inspector's command line.
#ifndef MACHINEID_INSPECTOR_H
#define MACHINEID_INSPECTOR_H

#include <stdio.h>

namespace machineid {

// The whole command line of the inspector: parses argv, runs the mode it
// asks for and returns the exit status.
// A failed allocation ends it with one line on err and the status of an
// error, outOfMemoryStatus(): 2 for --compare, 1 otherwise.
int runInspector(int argc, char** argv, FILE* out, FILE* err);
int outOfMemoryStatus();

}  // namespace machineid

#endif
