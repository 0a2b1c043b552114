// The host's sources of the machine ID: the identity files and the kernel's
// IPv4 interface list, read as the line needs them, with what the inspector
// shows of them (the files' sizes and first bytes, the failed requests, the
// kernel's count of records).
//
// A source is absent when the kernel says it is not there or not allowed:
// the line then has a defined fallback. A source has failed when an error
// says nothing about the host, only about the moment (descriptors or memory
// ran out, an I/O error, a read that broke off after some bytes): then
// there is no line, and the failure says which step failed and why.
#ifndef MACHINEID_HOST_SOURCES_H
#define MACHINEID_HOST_SOURCES_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "machineid/line_shape.h"
#include "machineid/source_failure.h"

namespace machineid {

// An error that tells of the moment, not of the host: descriptors or memory
// ran out, or an I/O error.
bool isMomentaryError(int error);

// The identity files, in the order they are tried.
extern const char* const kIdentityFilePaths[2];

// What one identity file yielded. A regular file is read to its end or its
// first byte of 0; any other file (a FIFO, a terminal, a device) and a file
// that does not count are read at most kBoundBytes, waiting for data at
// most kBoundedWaitMs in all.
struct IdentityFile {
    const char* path = nullptr;
    bool opened = false;
    int error = 0;                        // errno of a failed open or read
    bool failed = false;                  // the error is a failure, not absence
    unsigned long long size = 0;          // the size the file system gives
    unsigned long long bytesRead = 0;     // up to and including a byte of 0
    unsigned long long bytesCounted = 0;  // bytes that went into the sum
    unsigned short value = 0;             // the 16-bit sum
    bool truncated = false;               // reading stopped at kBoundBytes
    std::string head;                     // with provenance: the first bytes read, at most kBoundBytes
    static constexpr size_t kBoundBytes = 65536;
    static constexpr int kBoundedWaitMs = 250;
};

// Which identity file counts: the first unless it yields no byte at all,
// then the second.
struct IdentityReport {
    IdentityFile files[2];
    int used = -1;                 // the file whose text counts; -1 when neither yields a byte
    bool secondConsulted = false;  // the second file was read because the first yielded nothing
    unsigned short value = 0;      // slot 0
    SourceFailure failure;         // a file that would count failed: there is no slot 0
};

// Takes the identity text in pieces as it is read, without its first byte
// of 0 and anything after it.
using IdentitySink = std::function<void(const char* data, size_t len)>;

// The length of the identity text in a piece: up to its first byte of 0,
// which ends the text (*ended is then set).
size_t identityTextPart(const char* data, size_t len, bool* ended);

// How much of the identity files to read.
enum class IdentityDetail {
    LineOnly,    // the file that counts and its text, in constant memory: what the line needs
    Provenance,  // also the files' sizes and first bytes, and the second file when the
                 // first counts (read only up to the bound and without waiting long;
                 // its bytes do not reach the sink), for the inspector
};

// Reads the identity file that counts, and its text into sink when one is
// given. The files are those of paths, kIdentityFilePaths unless given;
// with root, they are read below that folder as if it were the root (a
// host's root mounted into a container), their links resolved inside it. A
// root that cannot be opened is a failure whose step names it.
IdentityReport readIdentity(IdentityDetail detail, const IdentitySink* sink = nullptr,
                            const char* const* paths = kIdentityFilePaths, const char* root = nullptr);

// The 16-bit value of an identity text (slot 0, getUniqueIDHash): bytes at
// even positions add into the low byte, bytes at odd positions into the high
// byte; line feeds and carriage returns are skipped but keep their position.
// Fed in pieces, without the text's end.
class UniqueIdHash {
public:
    void feed(const char* data, size_t len);
    unsigned short value() const { return m_value; }
    unsigned long long counted() const { return m_counted; }  // bytes that went into the sum

private:
    unsigned short m_value = 0;
    unsigned long long m_position = 0;
    unsigned long long m_counted = 0;
};

// The same of a whole text, which ends at its first byte of 0.
unsigned short uniqueIdHash(const std::string& text);

// One record of the kernel's interface list (one per IPv4 address) and what
// the two requests on it gave.
struct InterfaceRecord {
    std::string name;
    std::string ipv4;                  // dotted quad
    unsigned short flags = 0;          // SIOCGIFFLAGS
    unsigned char hardware[kHardwareAddressBytes] = {};  // SIOCGIFHWADDR
    const char* failedRequest = nullptr;  // "SIOCGIFFLAGS" or "SIOCGIFHWADDR"
    int error = 0;                     // errno of the failed request
    // Both requests succeeded: the record fills an adapter slot, if one is
    // left.
    bool requestsSucceeded() const { return failedRequest == nullptr; }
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
    SourceFailure failure;  // the walk failed: there are no adapter slots
    // The kernel had more records than fit: the list fills the buffer.
    bool listFull() const { return listBytes >= kInterfaceListBytes; }
};

InterfaceWalk walkInterfaces();

// The two sources as the line reads them: the identity file that counts
// (its text into sink when one is given; below root when one is given),
// then, unless that failed, the interface walk of this network namespace.
struct HostSources {
    IdentityReport identity;
    InterfaceWalk walk;
    SourceFailure failure;  // the first source that failed
};
HostSources readHostSources(const IdentitySink* sink = nullptr, const char* root = nullptr);

// The number of records the kernel would list given room for all: a
// request of its own, apart from the walk. -1 when it cannot be had.
int countListedRecords();

// Which record whose requests succeeded fills which adapter slot, in list
// order, and which such records come after the last slot. The line has
// kAdapterSlots; getMacHash fills as many as its caller gives.
struct SlotAssignment {
    std::vector<int> recordOfSlot = std::vector<int>(kAdapterSlots, -1);  // index into the walk's records, or -1, for each adapter slot
    std::vector<int> slotOfRecord;  // the line's group of each record, or -1
    std::vector<int> pastLastSlot;  // records left over after the last slot
};
SlotAssignment assignSlots(const InterfaceWalk& walk, int adapterSlots = kAdapterSlots);

// The device a record belongs to: its name up to a ":" that starts an
// address label ("eth0:1" belongs to "eth0").
std::string deviceName(const std::string& recordName);

}  // namespace machineid

#endif
