// Reading stored lines from a text file, row by row, in bounded memory.
#include "store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect_words.h"

namespace machineid {

bool readStore(const std::string& path, const std::function<bool(size_t, const StoreRow&, std::string*)>& take,
               std::string* error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    int fd = 0;
    if (!standardInput) {
        // Without blocking, so that a FIFO without a writer is an empty
        // store rather than a wait without end; it is read as it comes.
        do {
            fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            *error = name + ": " + errorText(errno);
            return false;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!standardInput) close(fd);
        *error = name + ": is a directory, not a file of stored lines";
        return false;
    }
    bool ok = true;
    std::string row;
    size_t number = 1;
    char buf[65536];
    auto finishRow = [&]() {
        StoreRow parsed;
        std::string why;
        if (!parseStoreRow(row, &parsed, &why) || !take(number, parsed, &why)) {
            *error = name + ": row " + std::to_string(number) + ": " + why;
            return false;
        }
        row.clear();
        ++number;
        return true;
    };
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = name + ": " + errorText(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // A row longer than a row may be is refused once it is, without
        // reading it further.
        for (ssize_t i = 0; i < n && ok; ++i) {
            if (buf[i] == '\n' || row.size() > kMaxStoreRowBytes)
                ok = finishRow();
            else
                row += buf[i];
        }
        if (!ok) break;
    }
    if (ok && !row.empty()) ok = finishRow();  // a last row without its line feed
    if (!standardInput) close(fd);
    return ok;
}

}  // namespace machineid
