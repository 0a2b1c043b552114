// Reading stored lines from a text file, row by row, in bounded memory.
#include "machineid/store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "descriptor_io.h"

namespace machineid {

namespace {

// A last row without its line feed is one an append has not finished (or
// one a crash cut), whatever it holds: every append ends its rows with a
// line feed. One that breaks the grammar stays an error, as any malformed
// row: an append writes only rows of the grammar.
bool unfinished(const std::string& row) {
    StoreRow parsed;
    std::string why;
    return parseStoreRow(row, &parsed, &why);
}

// A file of rows as errors name it: its path, or standard input for "-".
std::string storeName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

// How often a reader starts a row again because the file changed under it
// before it gives up: each time is another writer's cut.
constexpr int kMostRereads = 64;

}  // namespace

std::string tornRowWords(const TornRow& torn, const std::string& fate) {
    return "row " + std::to_string(torn.row) + ": " + std::to_string(torn.bytes.size()) +
           (torn.bytes.size() == 1 ? " byte" : " bytes") +
           " without a line feed, a row not yet whole (an append in progress, or one that was interrupted): " + fate;
}

bool readStoreRows(int fd, const std::string& name, size_t firstRow, const StoreRowTaker& take, std::string* error, TornRow* torn,
                   uint64_t* end) {
    *torn = TornRow();
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t start = regular ? lseek(fd, 0, SEEK_CUR) : 0;
    if (start < 0) {
        *error = name + ": " + strerror(errno);
        return false;
    }
    std::string row;
    size_t number = firstRow;
    // Offsets in the file: the next byte read, and the start of the row
    // being read (the end of the last row taken).
    uint64_t at = static_cast<uint64_t>(start), rowAt = at;
    bool rowSpans = false;  // the row holds bytes of an earlier read than this one
    int rereads = 0;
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
    // Reading again from the start of the row being read, once the file
    // changed under it: a torn row cut and another appended in its place.
    auto rereadRow = [&]() {
        if (++rereads > kMostRereads || lseek(fd, static_cast<off_t>(rowAt), SEEK_SET) < 0) {
            *error = name + ": the file kept changing under the reader (cut and written again): read it again";
            errno = EAGAIN;
            return false;
        }
        row.clear();
        at = rowAt;
        rowSpans = false;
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
        if (n == 0) {
            // The end: a file cut below what was read was changed under
            // the reader. Cut at the row being read, that row is read
            // again; cut below rows already taken, the file was rewritten.
            struct stat now;
            if (regular && fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_size) < at) {
                if (static_cast<uint64_t>(now.st_size) >= rowAt) {
                    if (!(ok = rereadRow())) break;
                    continue;
                }
                *error = name + ": the file was cut below the rows read while it was read (rewritten under the reader): read it again";
                errno = EAGAIN;
                ok = false;
            }
            break;
        }
        bool again = false;
        // Each row's bytes up to its line feed at once; a row longer than a
        // row may be is refused once it is, without reading it further.
        for (size_t i = 0; i < static_cast<size_t>(n) && ok;) {
            const char* feed = static_cast<const char*>(memchr(buf + i, '\n', static_cast<size_t>(n) - i));
            const size_t stop = feed ? static_cast<size_t>(feed - buf) : static_cast<size_t>(n);
            const size_t room = kMaxStoreRowBytes + 1 - std::min(row.size(), kMaxStoreRowBytes + 1);
            row.append(buf + i, std::min(stop - i, room));
            at += stop - i;
            if (stop - i > room) {
                ok = finishRow();  // too long: the error
                break;
            }
            i = stop;
            if (!feed) break;
            ++at;
            ++i;
            // A row begun in an earlier read must still be in the file as
            // it was read: the bytes after a cut row, appended after the
            // cut, would otherwise join it into a row nobody wrote.
            if (regular && rowSpans) {
                std::string now;
                if (!readAt(fd, rowAt, row.size() + 1, &now) || now.compare(0, row.size(), row) != 0 || now.back() != '\n') {
                    if (!(ok = rereadRow())) break;
                    again = true;
                    break;
                }
            }
            ok = finishRow();
            rowAt = at;
            rowSpans = false;
        }
        if (!ok) break;
        if (again) continue;
        if (!row.empty()) rowSpans = true;
    }
    if (ok && !row.empty()) {
        if (unfinished(row)) {
            *torn = {true, number, rowAt, row};
        } else {
            ok = finishRow();  // a malformed last row: the error
        }
    }
    if (end) *end = rowAt;
    return ok;
}

bool readStore(const std::string& path, const StoreRowTaker& take, std::string* error, TornRow* torn) {
    const bool standardInput = path == "-";
    const std::string name = storeName(path);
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

bool readPresentedRows(const std::string& path, const StoreRowTaker& take, std::string* error) {
    TornRow torn;
    if (!readStore(path, take, error, &torn)) return false;
    if (!torn.torn) return true;
    StoreRow row;
    std::string why;
    if (parseStoreRow(torn.bytes, &row, &why) && take(torn.row, row, &why)) return true;
    *error = storeName(path) + ": row " + std::to_string(torn.row) + ": " + why;
    errno = EINVAL;
    return false;
}

}  // namespace machineid
