// Stored lines read from a file of rows, each row as the store's grammar
// takes it; a malformed row is an error that names its row number.
#ifndef PUB_STORE_FILE_H
#define PUB_STORE_FILE_H

#include <stddef.h>

#include <functional>
#include <string>

#include "machineid/store_row.h"

namespace machineid {

// Reads the rows of a file ("-" for standard input) and hands each with its
// number (from 1) to take, which returns false to stop with an error; false
// with "STORE: what is wrong" or "STORE: row N: what is wrong" in *error for a
// store that cannot be read or a malformed row. A directory is refused; a
// FIFO is read as it comes.
bool readStore(const std::string& path, const std::function<bool(size_t number, const StoreRow& row, std::string* error)>& take,
               std::string* error);

}  // namespace machineid

#endif
