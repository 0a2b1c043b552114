// The inspector's --enroll: lines enrolled as they come, in chunks under
// the store file's lock.
#include "enrol_mode.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "messages.h"
#include "words.h"

namespace machineid {

namespace {

// The lines enrolled under one lock: enough that the lock's cost is small
// beside them, few enough that other enrollers get their turn.
constexpr size_t kChunk = 1024;

}  // namespace

int enrolLines(const EnrolRequest& r, FILE* out, FILE* err) {
    std::vector<GivenLine> given;
    std::string error;
    if (r.lines.empty()) {
        given.push_back({{r.line, r.label}, 0});
    } else {
        const bool read = readPresentedRows(
            r.lines,
            [&](size_t number, const StoreRow& row, std::string*) {
                if (row.hasLine) given.push_back({{row.line, row.label}, number});
                return true;
            },
            &error);
        if (!read) return jsonError(error, r.json, r.pretty, out, err);
        if (given.empty()) return jsonError(storeName(r.lines) + ": no lines to enroll", r.json, r.pretty, out, err);
    }
    StoreFile store(r.store, r.appId);
    // Every line is checked before the first turn: a malformed one, named
    // by its row in the file (or as the line given), stops the run before
    // anything is written.
    std::vector<PresentedLine> presented;
    for (const GivenLine& g : given) presented.push_back(g.presented);
    size_t bad = 0;
    std::string why;
    if (!store.check(presented, &error, &bad, &why)) {
        error = r.lines.empty() ? presentedLineProblem(why, r.presentedIsHost)
                                : storeName(r.lines) + ": row " + std::to_string(given[bad].row) + ": " + why;
        return jsonError(error, r.json, r.pretty && r.lines.empty(), out, err);
    }
    int status = 0;
    for (size_t at = 0; at < given.size(); at += kChunk) {
        const size_t end = std::min(given.size(), at + kChunk);
        const std::vector<PresentedLine> chunk(presented.begin() + static_cast<std::ptrdiff_t>(at), presented.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<Enrolment> done;
        std::string note;
        if (!store.enrol(chunk, r.options, &done, &error, &note)) {
            struct stat named;
            if (errno == ENOENT && !r.options.create && lstat(r.store.c_str(), &named) != 0) error += " (--create makes it)";
            return jsonError(error, r.json, r.pretty && r.lines.empty(), out, err);
        }
        if (!note.empty()) fprintf(err, "getmachineid-inspect: %s\n", note.c_str());
        for (size_t i = 0; i < done.size(); ++i) {
            const GivenLine& g = given[at + i];
            fputs(r.json ? enrolmentJson(g, done[i], store.size()).c_str() : enrolmentText(g, done[i], r).c_str(), out);
            if (done[i].action == EnrolAction::NotEnrolled) status = 3;
        }
    }
    return status;
}

}  // namespace machineid
