// The host's machine ID: ten 16-bit identity slots, each hashed with a
// three-byte SHA-3 digest and written as four Base64 characters, joined by
// "-" into one 49-character line.
//
//   slot 0     the machine identity file
//   slot 1     the volume value (always 0 on Linux)
//   slots 2-9  the hardware addresses of the kernel's IPv4 interface
//              records, in the kernel's order
//
// A slot that holds 0 is rendered as its own index. An absent source (no
// identity file, no IPv4 socket) gives its defined fallback; a source that
// failed for the moment (descriptors or memory ran out, an I/O error) gives
// no line at all.
#ifndef MACHINEID_H
#define MACHINEID_H

#include <string>

#include "line_shape.h"
#include "source_failure.h"
#include "machineid_version.h"

class MachineId {
public:
    MachineId();

    // The machine ID text of this host, or "" when there is none: a source
    // failed, or memory ran out. failure() then says which step failed and
    // its errno value, and the next call tries the host again.
    std::string GetMachineId();

    // The ten identity slots, read from the host on the first call and kept
    // for every later call on this object; null when a source failed.
    unsigned short* computeSystemUniqueId();

    // Renders ten slots as the machine ID text; "" when memory ran out.
    std::string getSystemUniqueId(unsigned short* slots);

    // Why the last GetMachineId or computeSystemUniqueId gave nothing.
    const machineid::SourceFailure& failure() const { return m_failure; }

private:
    unsigned short m_slots[machineid::kSlotCount];
    bool m_slotsReady;
    machineid::SourceFailure m_failure;
};

// The digest of text, digestLen bytes long, in Base64; "" when digestLen is
// outside 1 to 99 or memory ran out.
std::string Sha3Encrypt(const std::string& text, int digestLen);

// The identity text: "/var/lib/dbus/machine-id", or "/etc/machine-id" when
// the first is missing, unreadable or empty, up to its first byte of 0; ""
// also when the file that counts failed to read.
std::string getMachineUniqueId();

// Slot 0: the value of the identity text, read in constant memory; 0 also
// when the file that counts failed to read.
unsigned short getUniqueIDHash();

// Slot 1.
unsigned short getVolumeHash();

// Zeroes count slots, then fills them with the values of the hardware
// addresses of the kernel's interface records, in list order; they stay 0
// also when the walk failed.
void getMacHash(unsigned short* slots, int count);

// The sum of the three little-endian 16-bit words of a six-byte address.
unsigned short hashMacAddress(unsigned char* address);

#endif
