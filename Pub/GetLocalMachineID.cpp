#include <stdio.h>

#include <string>

#include "machineid.h"

// Writes the machine ID line to standard output; false when it could not be
// written.
static bool PrintMachineID() {
    MachineId id;
    const std::string line = id.GetMachineId() + "\n";
    const bool written = fwrite(line.data(), 1, line.size(), stdout) == line.size();
    return fflush(stdout) == 0 && written;
}

int main(int, char**) { return PrintMachineID() ? 0 : 1; }
