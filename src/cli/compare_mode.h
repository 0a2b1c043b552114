// The inspector's view of a comparison of two machine ID lines: text for a
// terminal and JSON for programs, and the exit status of --compare.
#ifndef PUB_INSPECT_COMPARE_H
#define PUB_INSPECT_COMPARE_H

#include <stdio.h>

#include <string>

#include "machineid/line_compare.h"

namespace machineid {

struct CompareRequest {
    bool secondIsHost = false;  // the second line is this host's
    std::string appId;          // tells the empty-slot texts of app lines
    const AcceptRule* rule = nullptr;  // --accept
    bool json = false;
    bool pretty = true;
};

// Compares two lines and writes what it found to out, a malformed line to
// err. Returns 0 when they are equal, 1 when they differ, and with a rule 0
// when it holds and 1 when not; 2 when a line is malformed.
int compareMachineIdLines(const std::string& first, const std::string& second, const CompareRequest& request, FILE* out, FILE* err);
inline int compareMachineIdLines(const std::string& first, const std::string& second, bool secondIsHost, FILE* out, FILE* err) {
    CompareRequest request;
    request.secondIsHost = secondIsHost;
    return compareMachineIdLines(first, second, request, out, err);
}

std::string formatComparisonText(const LineComparison& c, const CompareRequest& request);
std::string formatComparisonJson(const LineComparison& c, const CompareRequest& request);

}  // namespace machineid

#endif
