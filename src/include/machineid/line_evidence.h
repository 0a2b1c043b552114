// The evidence of a machine ID line: the groups that stand for a source.
//
// Some groups carry nothing of a host: group 0 when no identity file yields
// a byte (or its 16-bit sum is 0), the volume group, an adapter slot that no
// record fills, and a record of an all-zero address. Their texts are the
// same on every host of the line's kind (plain lines, or app lines of one
// app ID), so they can never tell two hosts apart. The evidence of a line
// is the rest: group 0 unless it is the empty identity's text, and each
// distinct adapter group that is no empty slot's text (nor, on app lines,
// the all-zero address's). Each piece stands for one 16-bit source value.
// A line without evidence identifies nothing.
//
// The empty texts are known for plain lines and for app lines of the app
// ID given; for lines of an app ID not given, no group can be told to be
// evidence.
#ifndef MACHINEID_LINE_EVIDENCE_H
#define MACHINEID_LINE_EVIDENCE_H

#include <string>
#include <vector>

#include "line_shape.h"

namespace machineid {

// What a line is, told by its volume group.
enum class LineKind {
    Plain,        // the plain line of this tool
    AppSpecific,  // the app-specific line of the app ID given
    Other,        // another app ID's line, or not from this tool on Linux
};

struct LineEvidence {
    bool ok = false;
    std::string error;  // a malformed line or app ID: what is wrong and where
    ParsedLine line;
    LineKind kind = LineKind::Other;
    bool known = false;                      // the line's empty texts are known
    bool identity = false;                   // group 0 is evidence
    bool standsForSource[kSlotCount] = {};   // group k is evidence (every place of a repeated adapter group)
    std::vector<int> adapterSlots;           // each distinct adapter group that is evidence, by its first slot

    // The pieces of evidence: group 0 when it is evidence, and each distinct
    // adapter group that is.
    int pieces() const { return (identity ? 1 : 0) + static_cast<int>(adapterSlots.size()); }
    // The slots of the pieces: group 0 when it is evidence, then each
    // adapter piece's first slot.
    std::vector<int> pieceSlots() const;
    bool identifiesNothing() const { return known && pieces() == 0; }
    // The pieces as stable names, group 0 first and the adapters in line
    // order: "identity:6eWH", "adapter:W2iu", ...; empty when the empty
    // texts are not known. Two lines can only be of one host, or one a
    // clone or re-image of the other, when they share a name.
    std::vector<std::string> pieceNames() const;
};

// The evidence of a line; appId, when not empty, tells the empty texts of
// that application's lines (a malformed app ID is an error, as everywhere).
// Throws std::bad_alloc when memory ran out.
LineEvidence lineEvidence(const std::string& line, const std::string& appId = std::string());

// The name of the piece in slot k of a line: "identity:" or "adapter:" and
// the group's text.
std::string pieceName(const ParsedLine& line, int k);
// The same of the value of the group in slot k (since 1.9).
std::string pieceName(uint32_t value, int k);

}  // namespace machineid

#endif
