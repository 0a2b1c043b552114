// The inspector's messages on standard error, and its errors in JSON.
#include "messages.h"

#include <algorithm>

#include "json_writer.h"

namespace machineid {

void noteEmptyStore(const std::string& store, size_t lines, FILE* err) {
    if (lines == 0)
        fprintf(err, "getmachineid-inspect: %s holds no stored lines\n", storeName(store).c_str());
}

int jsonError(const std::string& message, bool json, bool pretty, FILE* out, FILE* err) {
    std::string joined;
    for (size_t at = 0; at < message.size();) {
        const size_t end = std::min(message.find('\n', at), message.size());
        const std::string line = message.substr(at, end - at);
        fprintf(err, "getmachineid-inspect: %s\n", line.c_str());
        joined += (joined.empty() ? "" : "; ") + line;
        at = end + 1;
    }
    if (json) {
        Json j = Json::object();
        j.add("error", Json::string(joined)).add("status", Json::number(2));
        fputs(j.write(pretty).c_str(), out);
    }
    return 2;
}

void noteTornRow(const std::string& path, const TornRow& torn, FILE* err) {
    if (torn.torn)
        fprintf(err, "getmachineid-inspect: %s: %s\n", storeName(path).c_str(), tornRowWords(torn).c_str());
}

}  // namespace machineid
