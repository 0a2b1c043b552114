// The grammar of a store file's row.
#include "machineid/store_row.h"

#include <stdio.h>

#include <utility>

#include "row_bytes.h"

namespace machineid {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

RowBytesProblem rowBytesProblem(const char* bytes, size_t length, size_t offset) {
    if (offset + length > kMaxStoreRowBytes)
        return {"longer than " + std::to_string(kMaxStoreRowBytes) + " bytes; a row holds a line and a label", false};
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) return {"holds a byte of 0", false};
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            char what[64];
            snprintf(what, sizeof what, "byte %zu is the control character 0x%02x", i + 1, c);
            return {std::string(what) + (c == '\r' ? " (a carriage return: rows are ended by line feeds)" : ""), true};
        }
    }
    return {};
}

bool storeRowPlaces(const char* row, size_t length, StoreRowPlaces* out, std::string* error) {
    *out = StoreRowPlaces();
    if (length > 0 && row[length - 1] == '\r') --length;  // a CR LF row end
    if (RowBytesProblem problem = rowBytesProblem(row, length, 0)) {
        *error = std::move(problem.words);
        return false;
    }
    size_t at = 0;
    while (at < length && isBlank(row[at])) ++at;
    if (at == length || row[at] == '#') return true;
    size_t end = at;
    while (end < length && !isBlank(row[end])) ++end;
    size_t label = end;
    while (label < length && isBlank(row[label])) ++label;
    size_t labelEnd = length;
    while (labelEnd > label && isBlank(row[labelEnd - 1])) --labelEnd;
    *out = {at, end - at, label, labelEnd - label};
    return true;
}

bool parseStoreRow(const std::string& row, StoreRow* out, std::string* error) {
    *out = StoreRow();
    StoreRowPlaces places;
    if (!storeRowPlaces(row.data(), row.size(), &places, error)) return false;
    out->hasLine = places.lineLength > 0;
    out->line = row.substr(places.lineAt, places.lineLength);
    out->label = row.substr(places.labelAt, places.labelLength);
    return true;
}

}  // namespace machineid
