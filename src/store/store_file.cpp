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

// How often a reader starts a row again because the file changed under it
// before it gives up: each time is another writer's cut.
constexpr int kMostRereads = 64;

}  // namespace

std::string storeName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

std::string tornRowWords(const TornRow& torn, const std::string& fate) {
    return "row " + std::to_string(torn.row) + ": " + std::to_string(torn.bytes.size()) +
           (torn.bytes.size() == 1 ? " byte" : " bytes") +
           " without a line feed, a row not yet whole (an append in progress, or one that was interrupted): " + fate;
}

namespace {

// Rows read as their bytes come, each taken at its line feed: from a
// descriptor (checked, in a regular file, against a cut and a row written
// again under the reader), or from bytes in memory.
class RowReader {
public:
    RowReader(const std::string& name, size_t firstRow, const StoreRowTaker& take, std::string* error)
        : m_name(name), m_take(take), m_error(error), m_number(firstRow) {}

    bool readDescriptor(int fd) {
        struct stat st;
        m_fd = fd;
        m_regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const off_t start = m_regular ? lseek(fd, 0, SEEK_CUR) : 0;
        if (start < 0) return systemError();
        m_at = m_rowAt = static_cast<uint64_t>(start);
        char buf[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = retried([&] { return read(fd, buf, sizeof buf); });
            if (n < 0) {
                ok = systemError();
                break;
            }
            if (n == 0) {
                bool more = false;
                ok = endOfFile(&more);
                if (ok && more) continue;
                break;
            }
            bool again = false;
            if (!(ok = takeBytes(buf, static_cast<size_t>(n), &again))) break;
            if (again) continue;
            if (!m_row.empty()) m_rowSpans = true;
        }
        return ok;
    }

    bool readBytes(const std::string& bytes) {
        bool again = false;
        return takeBytes(bytes.data(), bytes.size(), &again);
    }

    // The last row, when it has no line feed: torn, or a malformed row's
    // error.
    bool finish(TornRow* torn) {
        if (m_row.empty()) return true;
        if (unfinished(m_row)) {
            *torn = {true, m_number, m_rowAt, m_row};
            return true;
        }
        return finishRow();  // a malformed last row: the error
    }

    // The offset just past the last row taken.
    uint64_t rowAt() const { return m_rowAt; }

private:
    bool systemError() {
        *m_error = m_name + ": " + strerror(errno);
        return false;
    }

    bool changing(const char* what) {
        *m_error = m_name + ": " + what;
        errno = EAGAIN;
        return false;
    }

    bool finishRow() {
        StoreRow parsed;
        std::string why;
        if (!parseStoreRow(m_row, &parsed, &why) || !m_take(m_number, parsed, &why)) {
            *m_error = m_name + ": row " + std::to_string(m_number) + ": " + why;
            errno = EINVAL;
            return false;
        }
        m_row.clear();
        ++m_number;
        return true;
    }

    // Reading again from the start of the row being read, once the file
    // changed under it: a torn row cut and another appended in its place.
    bool rereadRow() {
        if (++m_rereads > kMostRereads || lseek(m_fd, static_cast<off_t>(m_rowAt), SEEK_SET) < 0)
            return changing("the file kept changing under the reader (cut and written again): read it again");
        m_row.clear();
        m_at = m_rowAt;
        m_rowSpans = false;
        return true;
    }

    // The end: a file cut below what was read was changed under the
    // reader. Cut at the row being read, that row is read again (*more);
    // cut below rows already taken, the file was rewritten.
    bool endOfFile(bool* more) {
        struct stat now;
        if (!m_regular || fstat(m_fd, &now) != 0 || static_cast<uint64_t>(now.st_size) >= m_at) return true;
        if (static_cast<uint64_t>(now.st_size) < m_rowAt)
            return changing("the file was cut below the rows read while it was read (rewritten under the reader): read it again");
        *more = true;
        return rereadRow();
    }

    // Each row's bytes up to its line feed at once; a row longer than a
    // row may be is refused once it is, without reading it further.
    // *again: the row is read again from its start.
    bool takeBytes(const char* buf, size_t n, bool* again) {
        for (size_t i = 0; i < n;) {
            const char* feed = static_cast<const char*>(memchr(buf + i, '\n', n - i));
            const size_t stop = feed ? static_cast<size_t>(feed - buf) : n;
            const size_t room = kMaxStoreRowBytes + 1 - std::min(m_row.size(), kMaxStoreRowBytes + 1);
            m_row.append(buf + i, std::min(stop - i, room));
            m_at += stop - i;
            if (stop - i > room) return finishRow();  // too long: the error
            i = stop;
            if (!feed) break;
            ++m_at;
            ++i;
            // A row begun in an earlier read must still be in the file as
            // it was read: the bytes after a cut row, appended after the
            // cut, would otherwise join it into a row nobody wrote.
            if (m_regular && m_rowSpans) {
                std::string now;
                if (!readAt(m_fd, m_rowAt, m_row.size() + 1, &now) || now.compare(0, m_row.size(), m_row) != 0 || now.back() != '\n') {
                    *again = true;
                    return rereadRow();
                }
            }
            if (!finishRow()) return false;
            m_rowAt = m_at;
            m_rowSpans = false;
        }
        return true;
    }

    const std::string& m_name;
    const StoreRowTaker& m_take;
    std::string* m_error;
    int m_fd = -1;
    bool m_regular = false;
    std::string m_row;
    size_t m_number;
    // Offsets in the file: the next byte read, and the start of the row
    // being read (the end of the last row taken).
    uint64_t m_at = 0, m_rowAt = 0;
    bool m_rowSpans = false;  // the row holds bytes of an earlier read than this one
    int m_rereads = 0;
};

}  // namespace

bool readStoreRows(int fd, const std::string& name, size_t firstRow, const StoreRowTaker& take, std::string* error, TornRow* torn,
                   uint64_t* end) {
    *torn = TornRow();
    RowReader reader(name, firstRow, take, error);
    const bool ok = reader.readDescriptor(fd) && reader.finish(torn);
    if (end) *end = reader.rowAt();
    return ok;
}

bool readStoreBytes(const std::string& bytes, const std::string& name, const StoreRowTaker& take, std::string* error, TornRow* torn) {
    *torn = TornRow();
    RowReader reader(name, 1, take, error);
    return reader.readBytes(bytes) && reader.finish(torn);
}

bool readStore(const std::string& path, const StoreRowTaker& take, std::string* error, TornRow* torn) {
    const bool standardInput = path == "-";
    const std::string name = storeName(path);
    int fd = 0;
    if (!standardInput) {
        // Without blocking, so that a FIFO without a writer is an empty
        // store rather than a wait without end; it is read as it comes.
        fd = retried([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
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
