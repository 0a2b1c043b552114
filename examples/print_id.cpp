// Prints this host's machine ID through the library, or says why there is
// none now.
#include <machineid/machineid.h>

#include <cstdio>
#include <cstring>

int main() {
    MachineId id;
    const std::string line = id.GetMachineId();
    if (line.empty()) {
        std::fprintf(stderr, "no machine ID now: %s: %s\n", id.failure().step.c_str(), std::strerror(id.failure().error));
        return 1;
    }
    std::puts(line.c_str());
    return 0;
}
