// The inspector's --enroll: lines enrolled into a store file as they come,
// each matched as --match matches it, with what was done with each.
#ifndef PUB_INSPECT_ENROL_H
#define PUB_INSPECT_ENROL_H

#include <stdio.h>

#include <string>

#include "machineid/store_enrolment.h"

namespace machineid {

struct EnrolRequest {
    std::string store;           // the store file's path
    std::string appId;           // the app ID of every line, or ""
    // A line presented alone, with its label, or the path of a file of
    // lines (rows as a store has them, "-" for standard input).
    std::string line, label, lines;
    bool presentedIsHost = false;
    EnrolOptions options;
    bool json = false;
    bool pretty = true;
};

// Enrols the line, or the lines of the file, in chunks (each under one lock
// of the store, made durable before its results are written): one result
// a line, in JSON one object a line. Status 0 when every line was enrolled
// or was unchanged, 3 when one was not enrolled (a clone, a re-image,
// ambiguous or identifying nothing, not asked for), 2 for an error.
int enrolLines(const EnrolRequest& r, FILE* out, FILE* err);

// Lines of the outcome word names ("clone-of", "re-image-of", "ambiguous")
// enrolled as new hosts, set in *o; false for another word.
bool enrolAlso(const std::string& word, EnrolOptions* o);

// --enroll-also=LIST: such words joined by commas, set in *o; false with
// what is wrong.
bool parseEnrolAlso(const std::string& list, EnrolOptions* o, std::string* why);

}  // namespace machineid

#endif
