// The inspector's view of a comparison of two machine ID lines: text for a
// terminal and JSON for programs.
#ifndef MACHINEID_COMPARISON_VIEWS_H
#define MACHINEID_COMPARISON_VIEWS_H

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

// How the views name the second line: "the second line", or "this host's
// line".
const char* secondLineName(const CompareRequest& request);

std::string formatComparisonText(const LineComparison& c, const CompareRequest& request);
std::string formatComparisonJson(const LineComparison& c, const CompareRequest& request);

}  // namespace machineid

#endif
