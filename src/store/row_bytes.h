// The bytes a store file's row may hold, for the row's grammar and for a
// label checked before it is written.
#ifndef MACHINEID_ROW_BYTES_H
#define MACHINEID_ROW_BYTES_H

#include <stddef.h>

#include <string>

namespace machineid {

// What is wrong with bytes that stand at offset in a row: a row longer
// than kMaxStoreRowBytes, a byte of 0, or any other control character but
// the tab, which is placed ("byte N is ...", N counted in the bytes from 1).
struct RowBytesProblem {
    std::string words;  // "" when nothing is wrong
    bool placed = false;  // the words name the byte's place
    explicit operator bool() const { return !words.empty(); }
};
RowBytesProblem rowBytesProblem(const char* bytes, size_t length, size_t offset);

}  // namespace machineid

#endif
