// Small files of /proc, /sys and /run, read whole up to a bound, as the
// inspector's readers take them: missing, read, or failed with the error,
// never a failure taken for the end of the file.
#ifndef MACHINEID_SMALL_FILES_H
#define MACHINEID_SMALL_FILES_H

#include <stddef.h>

#include <string>

namespace machineid {

struct FileText {
    enum State { Missing, Read, Failed } state = Missing;
    int error = 0;  // of Missing (ENOENT, ENOTDIR, EACCES, ...) and Failed (EIO, EISDIR, ...)
    std::string text;
    bool read() const { return state == Read; }
};

// Opened without waiting (a FIFO without a writer reads as empty) and read
// up to bound bytes; a read interrupted by a signal is read again.
FileText readSmallFile(const std::string& path, size_t bound = 65536);

bool pathExists(const std::string& path);  // lstat: a dangling link exists

// The text up to its first line feed.
std::string firstLine(const std::string& text);

}  // namespace machineid

#endif
