// Whole transfers on a descriptor, for the store file's reader and its
// enrolment: every byte of a write or of a read at an offset, across short
// transfers and interrupted calls.
#ifndef MACHINEID_DESCRIPTOR_IO_H
#define MACHINEID_DESCRIPTOR_IO_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace machineid {

// Writes all of bytes at the descriptor's offset (its end, when it appends);
// false with errno set (EIO for a write that wrote nothing).
bool writeAll(int fd, const std::string& bytes);

// Reads length bytes at offset into *out; false with errno set (EIO for an
// end of file before them).
bool readAt(int fd, uint64_t offset, size_t length, std::string* out);

}  // namespace machineid

#endif
