// Calls on descriptors across interrupted calls, and whole transfers, for
// the host's sources, the store file and the environment's probes: every
// byte of a write or of a read at an offset, across short transfers.
#ifndef MACHINEID_DESCRIPTOR_IO_H
#define MACHINEID_DESCRIPTOR_IO_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace machineid {

// A system call made again while a signal breaks it off (-1 with EINTR):
// its result.
template <class Call>
auto retried(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

// Writes all of bytes at the descriptor's offset (its end, when it appends);
// false with errno set (EIO for a write that wrote nothing).
bool writeAll(int fd, const std::string& bytes);

// Reads length bytes at offset into *out; false with errno set (EIO for an
// end of file before them).
bool readAt(int fd, uint64_t offset, size_t length, std::string* out);

}  // namespace machineid

#endif
