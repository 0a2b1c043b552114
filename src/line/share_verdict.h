// The verdict of two lines of one kind whose empty texts are known, the
// first of them with evidence, from what the first shares with the second:
// the one place the comparison and the match's candidates are judged.
#ifndef MACHINEID_SHARE_VERDICT_H
#define MACHINEID_SHARE_VERDICT_H

#include "machineid/line_compare.h"

namespace machineid {

// Sets c's verdict and case from identityShared, adaptersPresent,
// adaptersInFirst and identityEqual.
void judgeShare(LineComparison& c);

}  // namespace machineid

#endif
