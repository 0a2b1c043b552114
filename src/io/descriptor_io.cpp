// Whole transfers on a descriptor.
#include "descriptor_io.h"

#include <errno.h>
#include <unistd.h>

namespace machineid {

namespace {

// Repeats transfer(at) for what is left until all of length is done: each
// call gives the bytes it moved, -1 with errno, or 0 for nothing more.
template <class Transfer>
bool whole(size_t length, Transfer transfer) {
    for (size_t at = 0; at < length;) {
        const ssize_t n = retried([&] { return transfer(at); });
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const std::string& bytes) {
    return whole(bytes.size(), [&](size_t at) { return write(fd, bytes.data() + at, bytes.size() - at); });
}

bool readAt(int fd, uint64_t offset, size_t length, std::string* out) {
    out->resize(length);
    return whole(length, [&](size_t at) { return pread(fd, &(*out)[at], length - at, static_cast<off_t>(offset + at)); });
}

}  // namespace machineid
