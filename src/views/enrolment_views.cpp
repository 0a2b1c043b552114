// The text and JSON Lines of enrolments, and the words that ask for them.
#include "enrolment_views.h"

#include <algorithm>

#include "json_writer.h"
#include "words.h"

namespace machineid {

namespace {

std::string rowText(size_t row, const std::string& label) {
    return "row " + std::to_string(row) + (label.empty() ? "" : " (" + printable(label) + ")");
}

// What was done, in words.
std::string doneWords(const Enrolment& e) {
    const char* also = e.match.outcome == MatchOutcome::CloneOf     ? "clone-of"
                       : e.match.outcome == MatchOutcome::ReimageOf ? "re-image-of"
                                                                    : "ambiguous";
    switch (e.action) {
        case EnrolAction::NewHost:
            return std::string(e.match.outcome == MatchOutcome::New ? "new host" : outcomeName(e.match.outcome)) + ": enrolled as " +
                   (e.match.outcome == MatchOutcome::New ? "" : "a new host, ") + rowText(e.row, e.label);
        case EnrolAction::HostRow:
            return "known, the host of row " + std::to_string(e.hostRow) + ": its line changed: enrolled as " + rowText(e.row, e.label);
        case EnrolAction::Unchanged:
            return "known, the host of " + rowText(e.hostRow, e.label) + ": unchanged: nothing written";
        case EnrolAction::NotEnrolled:
            break;
    }
    if (e.match.outcome == MatchOutcome::New) return "new, but it identifies nothing: not enrolled";
    return std::string(outcomeName(e.match.outcome)) +
           (e.match.outcome == MatchOutcome::Ambiguous ? "" : " row " + std::to_string(e.match.candidates.empty() ? 0 : e.match.candidates[0].tag)) +
           ": not enrolled (--enroll-also=" + also + " enrols it as a new host)";
}

}  // namespace

std::string enrolmentText(const GivenLine& g, const Enrolment& e, const EnrolRequest& r) {
    return (r.presentedIsHost ? "this host's line " : "the line ") + g.presented.line +
           (g.row ? " (presented " + rowText(g.row, g.presented.label) + ")" : "") + ": " + doneWords(e) + "\n";
}

std::string enrolmentJson(const GivenLine& g, const Enrolment& e, size_t storedLines) {
    auto number = [](size_t n) { return n ? Json::number(static_cast<long long>(n)) : Json::null(); };
    Json j = Json::object();
    j.add("line", Json::string(g.presented.line));
    if (g.row) j.add("presented_row", Json::number(static_cast<long long>(g.row)));
    j.add("presented_label", g.presented.label.empty() ? Json::null() : Json::string(g.presented.label))
        .add("outcome", Json::string(outcomeName(e.match.outcome)))
        .add("possibly", e.match.possible ? Json::string(outcomeName(e.match.candidates[0].supports)) : Json::null())
        .add("identifies_nothing", Json::boolean(e.match.identifiesNothing))
        .add("enrolled", Json::string(enrolActionName(e.action)))
        .add("row", number(e.row))
        .add("label", e.action == EnrolAction::NotEnrolled || e.label.empty() ? Json::null() : Json::string(e.label))
        .add("host_row", number(e.hostRow))
        .add("stored_lines", Json::number(static_cast<long long>(storedLines)));
    return j.write(false);
}

bool enrolAlso(const std::string& word, EnrolOptions* o) {
    bool* const set = word == "clone-of" ? &o->clones : word == "re-image-of" ? &o->reimages : word == "ambiguous" ? &o->ambiguous : nullptr;
    if (set) *set = true;
    return set != nullptr;
}

bool parseEnrolAlso(const std::string& list, EnrolOptions* o, std::string* why) {
    size_t at = 0;
    do {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string word = list.substr(at, end - at);
        if (!enrolAlso(word, o)) {
            *why = "unknown outcome '" + word + "' for '--enroll-also' (clone-of, re-image-of or ambiguous, joined by commas)";
            return false;
        }
        at = end + 1;
    } while (at <= list.size());
    return true;
}

}  // namespace machineid
