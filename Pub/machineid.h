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

#include <functional>
#include <string>
#include <vector>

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

// len bytes in Base64, written by a fresh codec object.
std::string base64Text(const unsigned char* bytes, unsigned len);

// The identity text: "/var/lib/dbus/machine-id", or "/etc/machine-id" when
// the first is missing, unreadable or empty. Reading stops after the first byte of value 0,
// which ends the part of the text that counts.
std::string getMachineUniqueId();

// The 16-bit value of an identity text: bytes at even positions add into the
// low byte, bytes at odd positions into the high byte; line feeds and carriage
// returns are skipped but keep their position; the text ends at a byte of 0.
unsigned short uniqueIdHash(const std::string& text);

// What one identity file yielded. Reading stops at the file's end, at a read
// error, or after its first byte of 0; a file that does not count is also
// read only up to kHeadBytes and only as far as it can be without waiting.
struct IdentityFile {
    const char* path = nullptr;
    bool opened = false;
    int error = 0;                        // errno of a failed open or read
    unsigned long long size = 0;          // the size the file system gives
    unsigned long long bytesRead = 0;     // up to and including a byte of 0
    unsigned long long bytesCounted = 0;  // bytes that went into the sum
    unsigned short value = 0;             // the 16-bit sum
    bool truncated = false;               // reading stopped at kHeadBytes
    std::string head;                     // the first bytes read, at most kHeadBytes
    static constexpr size_t kHeadBytes = 65536;
};

// The identity files, in the order they are tried.
extern const char* const kIdentityFilePaths[2];

IdentityFile readIdentityFile(const char* path);

// Which identity file counts: the first unless it yields no byte at all,
// then the second.
struct IdentityReport {
    IdentityFile files[2];
    int used = -1;                 // the file whose text counts; -1 when neither yields a byte
    bool secondConsulted = false;  // the second file was read because the first yielded nothing
    unsigned short value = 0;      // slot 0
};

// Takes the identity text in pieces as it is read; the text ends with the
// piece that holds its first byte of 0.
using IdentitySink = std::function<void(const char* data, size_t len)>;

// Reads the identity files, and the text that counts into sink when one is
// given, in constant memory. With readBoth, it also reads the second file
// when the first counts (the value is the same either way), waiting at most
// a moment and up to kHeadBytes; its bytes do not reach the sink.
IdentityReport inspectIdentity(bool readBoth, const IdentitySink* sink = nullptr);

// Slot 0: the value of the identity text, read in constant memory.
unsigned short getUniqueIDHash();

// Slot 1.
unsigned short getVolumeHash();

// One record of the kernel's interface list (one per IPv4 address) and what
// the two requests on it gave.
struct InterfaceRecord {
    std::string name;
    std::string ipv4;                  // dotted quad
    unsigned short flags = 0;          // SIOCGIFFLAGS
    unsigned char hardware[6] = {};    // SIOCGIFHWADDR
    const char* failedRequest = nullptr;  // "SIOCGIFFLAGS" or "SIOCGIFHWADDR"
    int error = 0;                     // errno of the failed request
    bool qualifies() const { return failedRequest == nullptr; }
};

constexpr size_t kInterfaceListBytes = 5120;

// The interface walk: an IPv4 datagram socket, SIOCGIFCONF into a zeroed
// 5120-byte buffer (128 records), SIOCGIFFLAGS and SIOCGIFHWADDR on every
// record in list order, and close.
struct InterfaceWalk {
    int socketError = 0;  // errno when no socket could be opened
    int listError = 0;    // errno when the kernel refused the list
    size_t listBytes = 0; // the length of the list the kernel gave
    std::vector<InterfaceRecord> records;
    // The kernel had more records than fit: the list fills the buffer.
    bool listFull() const { return listBytes >= kInterfaceListBytes; }
};

InterfaceWalk walkInterfaces();

// The indices of the walk's first count qualifying records, in list order:
// the records that fill the adapter slots.
std::vector<size_t> slottedRecords(const InterfaceWalk& walk, size_t count);

// Zeroes count slots, then fills them with the values of the hardware
// addresses of the walk's qualifying records, in list order.
void fillMacSlots(const InterfaceWalk& walk, unsigned short* slots, int count);

// Zeroes count slots, then fills them with the values of the hardware
// addresses of the kernel's interface records, in list order.
void getMacHash(unsigned short* slots, int count);

// The sum of the three little-endian 16-bit words of a six-byte address.
unsigned short hashMacAddress(unsigned char* address);

#endif
