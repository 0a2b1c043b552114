// The addon's functions of one host and of two lines.
#ifndef MACHINEID_NODE_LINES_H
#define MACHINEID_NODE_LINES_H

#include <string>

#include "napi_glue.h"

namespace machineid {
namespace node {

// The app ID of argument i: "" when none is given; a string or a Buffer
// otherwise, refused (ErrnoError EINVAL) when empty or mistyped.
std::string appIdArg(const Args& args, size_t i);

// line, appLine, newAppId, inspect, evidence, compare, accepts.
void defineLineFunctions(napi_env env, napi_value exports);

}  // namespace node
}  // namespace machineid

#endif
