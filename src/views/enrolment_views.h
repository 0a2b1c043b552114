// The inspector's enrolments as text for a terminal or JSON Lines for
// programs, and the words of --enroll-also.
#ifndef MACHINEID_ENROLMENT_VIEWS_H
#define MACHINEID_ENROLMENT_VIEWS_H

#include <stddef.h>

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

// A line given to enrol, with its row in the file of lines (0 for a line
// given alone).
struct GivenLine {
    PresentedLine presented;
    size_t row = 0;
};

// What was done with a line: one line of text, or one JSON object a line.
std::string enrolmentText(const GivenLine& g, const Enrolment& e, const EnrolRequest& r);
std::string enrolmentJson(const GivenLine& g, const Enrolment& e, size_t storedLines);

// Lines of the outcome word names ("clone-of", "re-image-of", "ambiguous")
// enrolled as new hosts, set in *o; false for another word.
bool enrolAlso(const std::string& word, EnrolOptions* o);

// --enroll-also=LIST: such words joined by commas, set in *o; false with
// what is wrong.
bool parseEnrolAlso(const std::string& list, EnrolOptions* o, std::string* why);

}  // namespace machineid

#endif
