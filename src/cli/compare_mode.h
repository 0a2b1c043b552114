// The inspector's --compare: two lines compared, as text for a terminal or
// JSON for programs, and the status.
#ifndef MACHINEID_COMPARE_MODE_H
#define MACHINEID_COMPARE_MODE_H

#include <stdio.h>

#include <string>

#include "comparison_views.h"

namespace machineid {

// Compares two lines and writes what it found to out, a malformed line to
// err. Returns 0 when they are equal, 1 when they differ, and with a rule 0
// when it holds and 1 when not; 2 when a line is malformed.
int compareMachineIdLines(const std::string& first, const std::string& second, const CompareRequest& request, FILE* out, FILE* err);
inline int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err) {
    CompareRequest request;
    request.secondIsHost = secondIsHost;
    return compareMachineIdLines(first, second, request, out, err);
}

}  // namespace machineid

#endif
