// Prints slot 0 and the length of the identity text as the classic API gives
// them, "VALUE LENGTH" in hexadecimal and decimal, for the end-to-end tests
// that inject faults into the identity reader.
#include <stdio.h>

#include "machineid/machineid.h"

int main() {
    const unsigned short value = getUniqueIDHash();
    const std::string text = getMachineUniqueId();
    printf("%04x %zu\n", value, text.size());
    return 0;
}
