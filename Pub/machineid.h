// The host's machine ID: ten 16-bit identity slots, each hashed with a
// three-byte SHA-3 digest and written as four Base64 characters, joined by
// "-" into one 49-character line.
//
//   slot 0     the machine identity file
//   slot 1     the volume value (always 0 on Linux)
//   slots 2-9  the hardware addresses of the kernel's IPv4 interface
//              records, in the kernel's order
//
// A slot that holds 0 is rendered as its own index.
#ifndef PUB_MACHINEID_H
#define PUB_MACHINEID_H

#include <string>

class MachineId {
public:
    MachineId();

    // The machine ID text of this host.
    std::string GetMachineId();

    // The ten identity slots, read from the host on the first call and kept
    // for every later call on this object.
    unsigned short* computeSystemUniqueId();

    // Renders ten slots as the machine ID text.
    std::string getSystemUniqueId(unsigned short* slots);

private:
    unsigned short m_slots[10];
    bool m_slotsReady;
};

// The digest of text, digestLen bytes long, in Base64.
std::string Sha3Encrypt(const std::string& text, int digestLen);

// The identity text: "/var/lib/dbus/machine-id", or "/etc/machine-id" when
// the first yields nothing. Reading stops after the first byte of value 0,
// which ends the part of the text that counts.
std::string getMachineUniqueId();

// The 16-bit value of an identity text: bytes at even positions add into the
// low byte, bytes at odd positions into the high byte; line feeds and carriage
// returns are skipped but keep their position; the text ends at a byte of 0.
unsigned short uniqueIdHash(const std::string& text);

// Slot 0: the value of the identity text, read in constant memory.
unsigned short getUniqueIDHash();

// Slot 1.
unsigned short getVolumeHash();

// Zeroes count slots, then fills them with the values of the hardware
// addresses of the kernel's interface records, in list order.
void getMacHash(unsigned short* slots, int count);

// The sum of the three little-endian 16-bit words of a six-byte address.
unsigned short hashMacAddress(unsigned char* address);

#endif
