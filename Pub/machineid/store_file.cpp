// Reading stored lines from a text file, row by row, in bounded memory.
#include "machineid/store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machineid/line_shape.h"

namespace machineid {

namespace {

// A last row without its line feed that an append cut short: a row of the
// grammar whose line has not its whole shape yet. One that breaks the
// grammar stays an error, as any malformed row: an append writes only
// rows of the grammar.
bool cutShort(const std::string& row) {
    StoreRow parsed;
    std::string why;
    return parseStoreRow(row, &parsed, &why) && parsed.hasLine && !parseLine(parsed.line).ok;
}

}  // namespace

std::string tornRowWords(const TornRow& torn, const std::string& fate) {
    return "row " + std::to_string(torn.row) + ": " + std::to_string(torn.bytes.size()) +
           (torn.bytes.size() == 1 ? " byte" : " bytes") +
           " without a line feed, its line cut short (an append in progress, or one that was interrupted): " + fate;
}

bool readStoreRows(int fd, const std::string& name, size_t firstRow, const StoreRowTaker& take, std::string* error, TornRow* torn,
                   uint64_t* consumed) {
    *torn = TornRow();
    std::string row;
    size_t number = firstRow;
    uint64_t done = 0, at = 0;
    char buf[65536];
    auto finishRow = [&]() {
        StoreRow parsed;
        std::string why;
        if (!parseStoreRow(row, &parsed, &why) || !take(number, parsed, &why)) {
            *error = name + ": row " + std::to_string(number) + ": " + why;
            errno = EINVAL;
            return false;
        }
        row.clear();
        ++number;
        return true;
    };
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = name + ": " + strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // A row longer than a row may be is refused once it is, without
        // reading it further.
        for (ssize_t i = 0; i < n && ok; ++i) {
            ++at;
            if (buf[i] == '\n') {
                ok = finishRow();
                done = at;
            } else if (row.size() > kMaxStoreRowBytes) {
                ok = finishRow();
            } else {
                row += buf[i];
            }
        }
        if (!ok) break;
    }
    if (ok && !row.empty()) {
        if (cutShort(row)) {
            *torn = {true, number, done, row};
        } else {
            ok = finishRow();  // a last row without its line feed
            done = at;
        }
    }
    if (consumed) *consumed = done;
    return ok;
}

bool readStore(const std::string& path, const StoreRowTaker& take, std::string* error, TornRow* torn) {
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
            *error = name + ": " + strerror(errno);
            return false;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!standardInput) close(fd);
        *error = name + ": is a directory, not a file of stored lines";
        errno = EISDIR;
        return false;
    }
    const bool ok = readStoreRows(fd, name, 1, take, error, torn, nullptr);
    if (!standardInput) close(fd);
    return ok;
}

}  // namespace machineid
