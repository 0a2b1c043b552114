#include "machineid_c.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "app_specific.h"
#include "machineid.h"

namespace {

// Copies a line out; no exception leaves the C interface.
template <class Make>
int writeLine(char* out, Make make) {
    if (!out) return EINVAL;
    try {
        const std::string line = make();
        if (line.size() != 49) return EIO;
        memcpy(out, line.c_str(), 50);
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

}  // namespace

extern "C" int machineid_line(char out[50]) {
    return writeLine(out, [] { return MachineId().GetMachineId(); });
}

extern "C" int machineid_app_line(const void* app_id, size_t len, char out[50]) {
    if (!app_id || len == 0) return EINVAL;
    return writeLine(out, [&] { return getAppSpecificMachineId(std::string(static_cast<const char*>(app_id), len)); });
}
