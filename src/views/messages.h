// The inspector's messages on standard error after its name, and its
// errors as JSON on standard output.
#ifndef MACHINEID_MESSAGES_H
#define MACHINEID_MESSAGES_H

#include <stddef.h>
#include <stdio.h>

#include <string>

#include "machineid/store_file.h"

namespace machineid {

// An error of a mode: each line of message on err after the program's
// name, and in JSON mode also on out as one object {"error": message, ...}
// with the lines joined by "; ". Returns 2.
int jsonError(const std::string& message, bool json, bool pretty, FILE* out, FILE* err);

// A store that holds no line is said on err: a match against it finds
// nothing for want of lines, not for want of a host.
void noteEmptyStore(const std::string& store, size_t lines, FILE* err);

// A torn last row of a file, said on err: "getmachineid-inspect: STORE: row
// N: ...".
void noteTornRow(const std::string& path, const TornRow& torn, FILE* err);

}  // namespace machineid

#endif
