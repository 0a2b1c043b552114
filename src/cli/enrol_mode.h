// The inspector's --enroll: lines enrolled into a store file as they come,
// each matched as --match matches it, with what was done with each.
#ifndef MACHINEID_ENROL_MODE_H
#define MACHINEID_ENROL_MODE_H

#include <stdio.h>

#include "enrolment_views.h"

namespace machineid {

// Enrols the line, or the lines of the file, in chunks (each under one lock
// of the store, made durable before its results are written): one result
// a line, in JSON one object a line. Status 0 when every line was enrolled
// or was unchanged, 3 when one was not enrolled (a clone, a re-image,
// ambiguous or identifying nothing, not asked for), 2 for an error.
int enrolLines(const EnrolRequest& r, FILE* out, FILE* err);

}  // namespace machineid

#endif
