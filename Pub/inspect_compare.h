// The inspector's comparison of two machine ID lines.
#ifndef PUB_INSPECT_COMPARE_H
#define PUB_INSPECT_COMPARE_H

#include <stdio.h>

#include <string>

namespace machineid {

// Compares two lines; secondIsHost says that the second is this host's.
// Returns 0 when they are equal, 1 when they differ and 2 when one is
// malformed; writes what it found to out, the fault to err.
int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err);

}  // namespace machineid

#endif
