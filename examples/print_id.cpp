// Prints this host's machine ID through the library.
#include <machineid/machineid.h>

#include <cstdio>

int main() {
    MachineId id;
    std::puts(id.GetMachineId().c_str());
    return 0;
}
