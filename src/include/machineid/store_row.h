// A row of a store file, as every reader of stored lines takes it: the
// inspector, the C interface's callers (the Python module) and the SQL
// loaders. One line a row, an optional label after spaces or tabs, "#"
// comments and blank rows, a CR LF row end; nothing else. A malformed row
// is an error that says what is wrong, since a skipped row could hide a
// match.
#ifndef MACHINEID_STORE_ROW_H
#define MACHINEID_STORE_ROW_H

#include <stddef.h>

#include <string>

namespace machineid {

// The longest row, in bytes, without its line feed.
constexpr size_t kMaxStoreRowBytes = 4096;

struct StoreRow {
    bool hasLine = false;  // false for a blank row or a comment
    std::string line;
    std::string label;  // "" when there is none
};

// Where a row's line and label stand in it: [lineAt, lineAt + lineLength),
// lineLength 0 for a blank row or a comment, labelLength 0 for no label.
struct StoreRowPlaces {
    size_t lineAt = 0, lineLength = 0, labelAt = 0, labelLength = 0;
};

// One row without its line feed: false, with what is wrong in *error, for
// a malformed one (longer than kMaxStoreRowBytes, a byte of 0, any other
// control character but the tab, a carriage return but at its end). The
// line's own shape is checked by whoever takes it.
bool storeRowPlaces(const char* row, size_t length, StoreRowPlaces* out, std::string* error);
bool parseStoreRow(const std::string& row, StoreRow* out, std::string* error);

}  // namespace machineid

#endif
