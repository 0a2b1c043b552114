// The C interface of libmachineid.so.1: the plain and the app-specific line
// into a caller's buffer, with an errno value for every failure.
#include "machineid/machineid_c.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>

#include "machineid/app_specific.h"
#include "machineid/line_compare.h"
#include "line_assembly.h"

using namespace machineid;

static_assert(MACHINEID_LINE_SIZE == kLineChars + 1, "the C buffer holds a line and its NUL");

namespace {

// Runs a call of the C interface: no exception leaves it, and an
// allocation that failed is ENOMEM.
template <class Call>
int guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

std::string appIdOf(const void* app_id, size_t len) {
    return app_id && len > 0 ? std::string(static_cast<const char*>(app_id), len) : std::string();
}

// This host's line, the plain one without an app ID, copied out.
int writeHostLine(const void* app_id, size_t len, char* out) {
    if (!out) return EINVAL;
    return guarded([&] {
        SourceFailure failure;
        const std::string line = readHostLine(appIdOf(app_id, len), &failure);
        if (failure) return failure.error;
        if (line.size() != kLineChars) return ENOMEM;
        memcpy(out, line.c_str(), MACHINEID_LINE_SIZE);
        return 0;
    });
}

static_assert(static_cast<int>(GroupClass::RemovedOrPushedOut) == MACHINEID_REMOVED_OR_PUSHED_OUT &&
                  static_cast<int>(GroupClass::Kept) == MACHINEID_KEPT && static_cast<int>(GroupClass::Empty) == MACHINEID_EMPTY,
              "the C classes are the C++ ones");
static_assert(static_cast<int>(Verdict::Uncertain) == MACHINEID_UNCERTAIN &&
                  static_cast<int>(VerdictCase::NotComparable) == MACHINEID_CASE_NOT_COMPARABLE,
              "the C verdicts are the C++ ones");

}  // namespace

extern "C" int machineid_line(char out[MACHINEID_LINE_SIZE]) { return writeHostLine(nullptr, 0, out); }

extern "C" int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]) {
    if (!app_id || len == 0) return EINVAL;
    return writeHostLine(app_id, len, out);
}

extern "C" int machineid_compare(const char* first, const char* second, const void* app_id, size_t app_id_len,
                                 struct machineid_comparison* out) {
    if (!first || !second || !out || out->size < sizeof(size_t)) return EINVAL;
    return guarded([&] {
        const LineComparison c = compareLines(first, second, appIdOf(app_id, app_id_len));
        if (!c.ok) return EINVAL;
        machineid_comparison r;
        memset(&r, 0, sizeof r);
        r.size = out->size;
        r.verdict = static_cast<int>(c.verdict);
        r.verdict_case = static_cast<int>(c.verdictCase);
        r.equal = c.equal;
        r.by_position = c.byPosition;
        r.identity_equal = c.identityEqual;
        r.adapters_in_first = c.adaptersInFirst;
        r.adapters_present = c.adaptersPresent;
        for (int side = 0; side < 2; ++side) {
            for (int k = 0; k < kSlotCount; ++k) {
                r.classes[side][k] = static_cast<int>(c.groups[side][k].cls);
                r.places[side][k] = c.groups[side][k].place;
            }
        }
        // As many bytes as the caller's struct holds, its size kept.
        const size_t n = std::min(out->size, sizeof r);
        memcpy(reinterpret_cast<char*>(out) + sizeof(size_t), reinterpret_cast<const char*>(&r) + sizeof(size_t), n - sizeof(size_t));
        return 0;
    });
}

extern "C" int machineid_accepts(const char* first, const char* second, const void* app_id, size_t app_id_len, const char* rule,
                                 int* holds) {
    if (!first || !second || !rule || !holds) return EINVAL;
    return guarded([&] {
        AcceptRule parsed;
        std::string why;
        if (!parseAcceptRule(rule, &parsed, &why)) return EINVAL;
        const LineComparison c = compareLines(first, second, appIdOf(app_id, app_id_len));
        if (!c.ok) return EINVAL;
        *holds = ruleHolds(c, parsed) ? 1 : 0;
        return 0;
    });
}
