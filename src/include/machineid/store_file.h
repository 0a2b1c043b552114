// Stored lines read from a file of rows, each row as the store's grammar
// takes it (store_row.h); a malformed row is an error that names its row
// number. Every append ends its rows with a line feed, so a last row
// without one, whatever it holds, is what an append in progress or an
// interrupted one leaves: it is left out and told, not an error, so that one
// interrupted write never stops every reader.
#ifndef MACHINEID_STORE_FILE_H
#define MACHINEID_STORE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "machineid/store_row.h"

namespace machineid {

// A last row left out: its number, where it starts (an offset from the
// start of the file) and its bytes.
struct TornRow {
    bool torn = false;
    size_t row = 0;
    uint64_t offset = 0;
    std::string bytes;
};

// What is said of a torn row, after the store's name: "row 101: 17 bytes
// without a line feed, a row not yet whole (an append in progress, or one
// that was interrupted): left out", with what became of it last.
std::string tornRowWords(const TornRow& torn, const std::string& fate = "left out");

using StoreRowTaker = std::function<bool(size_t number, const StoreRow& row, std::string* error)>;

// Reads the rows of a file ("-" for standard input) and hands each with its
// number (from 1) to take, which returns false to stop with an error; false
// with "STORE: what is wrong" or "STORE: row N: what is wrong" in *error for a
// store that cannot be read or a malformed row. A directory is refused; a
// FIFO is read as it comes. A torn last row is set in *torn. A regular file
// that changes under the reader is never read into a row nobody wrote: a
// row read in more than one read is read again at its place, and one cut and
// written again is read anew; a file cut below the rows already taken is an
// error (EAGAIN). On false, errno says why: EINVAL for a malformed row,
// EISDIR for a directory, EAGAIN for a file rewritten under the reader, the
// failed call's otherwise.
bool readStore(const std::string& path, const StoreRowTaker& take, std::string* error, TornRow* torn);

// A file of rows (a store, or lines to match) as messages name it: its
// path, or "standard input" for "-".
std::string storeName(const std::string& path);

// Reads a file of presented lines ("-" for standard input), rows as a store
// has them, as readStore does, but for its last row: one without its line
// feed is taken as whole (a file written by hand), so that a line cut short
// there is the taker's error, with its row, like any other.
bool readPresentedRows(const std::string& path, const StoreRowTaker& take, std::string* error);

// The same from an open descriptor, from its current offset to its end:
// rows numbered from firstRow; *end is set to the offset in the file just
// past the last row taken (a torn row's bytes are not taken; counted from 0
// for a pipe). name stands for the file in errors. On false, errno is as for
// readStore.
bool readStoreRows(int fd, const std::string& name, size_t firstRow, const StoreRowTaker& take, std::string* error, TornRow* torn,
                   uint64_t* end);

// The same over bytes in memory, rows numbered from 1.
bool readStoreBytes(const std::string& bytes, const std::string& name, const StoreRowTaker& take, std::string* error, TornRow* torn);

}  // namespace machineid

#endif
