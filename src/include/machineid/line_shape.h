// The shape of a machine ID line: ten identity slots, each rendered as a
// group of four Base64 characters (the text of a three-byte digest), joined
// by "-" into 49 characters; which slot stands for which source; and the
// parsing of a line back into its groups.
//
//   slot 0     the machine identity file
//   slot 1     the volume value
//   slots 2-9  eight adapter slots, one per qualifying interface record
#ifndef MACHINEID_LINE_SHAPE_H
#define MACHINEID_LINE_SHAPE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace machineid {

constexpr int kSlotCount = 10;
constexpr int kIdentitySlot = 0;
constexpr int kVolumeSlot = 1;
constexpr int kFirstAdapterSlot = 2;
constexpr int kAdapterSlots = 8;
constexpr size_t kHardwareAddressBytes = 6;  // the part of an adapter's address that counts
constexpr size_t kGroupDigestBytes = 3;
constexpr size_t kGroupChars = 4;
constexpr char kGroupJoint = '-';
constexpr size_t kLineChars = kSlotCount * kGroupChars + (kSlotCount - 1);  // 49

static_assert(kFirstAdapterSlot + kAdapterSlots == kSlotCount, "the adapter slots end the line");

// len bytes in Base64, written by a fresh codec object; "" when the codec
// could not get its buffer.
std::string base64Text(const unsigned char* bytes, unsigned len);

// The group of a three-byte digest: four Base64 characters, or "" when
// memory ran out.
std::string groupText(const unsigned char digest[kGroupDigestBytes]);

// Ten groups joined by "-"; "" when one of them is not four characters long.
std::string joinGroups(const std::string groups[kSlotCount]);

// A machine ID line taken apart. On failure, error says what is wrong and
// where.
struct ParsedLine {
    bool ok = false;
    std::string groups[kSlotCount];
    std::string error;
};
ParsedLine parseLine(const std::string& text);

// The three digest bytes a group of four Base64 characters stands for, as
// one 24-bit value (the first byte highest); the group must be well formed,
// as parseLine() leaves it. groupOfValue() writes it back.
uint32_t groupValue(const std::string& group);
std::string groupOfValue(uint32_t value);
// The same into *group, in its own room (empty when memory ran out).
void groupOfValue(uint32_t value, std::string* group);
// The same, appended to out (since 1.9).
void appendGroupOfValue(uint32_t value, std::string* out);
// The line of ten groups' values, appended to out; throws std::bad_alloc
// when memory ran out (since 1.9).
void appendLineOfValues(const uint32_t values[kSlotCount], std::string* out);

// What group k stands for: "the machine identity file", "the volume value",
// "the third adapter record", ...; "no group" outside the line.
std::string groupMeaning(int k);

}  // namespace machineid

#endif
