// Stored lines as a text file holds them: one a row, an optional label after
// white space, "#" comments and blank rows; CR LF row ends are taken.
// Nothing is skipped silently: a malformed row is an error that names its
// row number and what is wrong, since a skipped row could hide the match.
#ifndef PUB_STORE_ROWS_H
#define PUB_STORE_ROWS_H

#include <stddef.h>

#include <functional>
#include <string>

namespace machineid {

constexpr size_t kMaxStoreRowBytes = 4096;

struct StoreRow {
    bool hasLine = false;  // false for a blank row or a comment
    std::string line;
    std::string label;  // "" when there is none
};

// One row without its line feed; false, with what is wrong in *error, for a
// malformed one. The line itself is checked by whoever takes it.
bool parseStoreRow(const std::string& row, StoreRow* out, std::string* error);

// Reads the rows of a file ("-" for standard input) and hands each with its
// number (from 1) to take, which returns false to stop with an error; false
// with "STORE: what is wrong" or "STORE: row N: what is wrong" in *error for a
// store that cannot be read or a malformed row. A directory is refused; a
// FIFO is read as it comes.
bool readStore(const std::string& path, const std::function<bool(size_t number, const StoreRow& row, std::string* error)>& take,
               std::string* error);

}  // namespace machineid

#endif
