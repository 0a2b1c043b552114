// Reading stored lines from a text file, row by row, in bounded memory.
#include "store_rows.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect_words.h"

namespace machineid {

namespace {

// Only space and tab part the fields of a row; a carriage return is no blank, so a stray one
// reaches the control character check.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Fills *out from the trimmed parts of a row: "  abc  my host " gives the line "abc" and the label
// "my host".
bool parseStoreRow(const std::string& text, StoreRow* out, std::string* error) {
    std::string row = text;
    // Just one is taken off: the row "a\r\r" becomes "a\r", and its byte 2 is then refused as a
    // control character.
    if (!row.empty() && row.back() == '\r') row.pop_back();  // a CR LF row end
    *out = StoreRow();
    size_t at = 0;
    while (at < row.size() && isBlank(row[at])) ++at;
    // Leaves before the control character check, so a comment may hold such bytes; hasLine stays
    // false from the reset above.
    if (at == row.size() || row[at] == '#') return true;
    // Starts at 0 rather than at the line, so the reported position counts from the start of the
    // row. Bytes from 0x80 up pass; without the unsigned cast they could be negative and look like
    // control characters.
    for (size_t i = 0; i < row.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(row[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char what[64];
            snprintf(what, sizeof what, "byte %zu is the control character 0x%02x", i + 1, c);
            *error = std::string(what) + (c == '\r' ? " (a carriage return: rows are ended by line feeds)" : "");
            return false;
        }
    }
    // A "#" after the line opens no comment: "abc # x" has the label "# x".
    size_t end = at;
    while (end < row.size() && !isBlank(row[end])) ++end;
    out->hasLine = true;
    out->line = row.substr(at, end - at);
    size_t label = end;
    while (label < row.size() && isBlank(row[label])) ++label;
    size_t labelEnd = row.size();
    while (labelEnd > label && isBlank(row[labelEnd - 1])) --labelEnd;
    out->label = row.substr(label, labelEnd - label);
    return true;
}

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
        // With the flag left on, a read from a FIFO whose writer is slow would fail with EAGAIN
        // and end the store with an error.
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    struct stat st;
    // A directory opens for reading without an error, so it has to be told apart here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!standardInput) close(fd);
        *error = name + ": is a directory, not a file of stored lines";
        return false;
    }
    bool ok = true;
    std::string row;
    size_t number = 1;
    char buf[65536];
    // Parses the collected bytes and passes them on. The row is cleared and the number raised only
    // on success, so an error from the parser or from take names the row at hand.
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
        // Bytes gather in row across reads, so a row split between two buffers is still whole when
        // its line feed comes.
        for (ssize_t i = 0; i < n && ok; ++i) {
            if (buf[i] == '\n') {
                // Line feeds are tested before the length: 4096 bytes and a line feed make a row,
                // while a further byte before the line feed is an error. A carriage return counts
                // towards the limit.
                ok = finishRow();
            } else if (row.size() == kMaxStoreRowBytes) {
                *error = name + ": row " + std::to_string(number) + ": longer than " + std::to_string(kMaxStoreRowBytes) +
                         " bytes; a row holds a line and a label";
                ok = false;
            } else if (buf[i] == '\0') {
                *error = name + ": row " + std::to_string(number) + ": holds a byte of 0";
                ok = false;
            } else {
                row += buf[i];
            }
        }
        if (!ok) break;
    }
    // When the file ends in a line feed, row is empty here and no extra row is handed out: "a\nb"
    // and "a\nb\n" both give two.
    if (ok && !row.empty()) ok = finishRow();  // a last row without its line feed
    if (!standardInput) close(fd);
    return ok;
}

}  // namespace machineid
