// The C interface of libmachineid.so.1: the plain and the app-specific line
// into a caller's buffer, with an errno value for every failure.
#include "machineid_c.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "app_specific.h"
#include "machineid.h"

using namespace machineid;

static_assert(MACHINEID_LINE_SIZE == kLineChars + 1, "the C buffer holds a line and its NUL");

namespace {

// Copies a line out; no exception leaves the C interface. make returns the
// line, or "" with the failure stored.
template <class Make>
int writeLine(char* out, Make make) {
    if (!out) return EINVAL;
    try {
        SourceFailure failure;
        const std::string line = make(failure);
        if (failure) return failure.error;
        if (line.size() != kLineChars) return ENOMEM;
        memcpy(out, line.c_str(), MACHINEID_LINE_SIZE);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

}  // namespace

extern "C" int machineid_line(char out[MACHINEID_LINE_SIZE]) {
    return writeLine(out, [](SourceFailure& failure) {
        MachineId id;
        std::string line = id.GetMachineId();
        failure = id.failure();
        return line;
    });
}

extern "C" int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]) {
    if (!app_id || len == 0) return EINVAL;
    return writeLine(out, [&](SourceFailure& failure) {
        return getAppSpecificMachineId(std::string(static_cast<const char*>(app_id), len), &failure);
    });
}
