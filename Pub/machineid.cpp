#include "machineid.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "Base64.h"
#include "sha3.h"

const char* const kIdentityFilePaths[2] = {"/var/lib/dbus/machine-id", "/etc/machine-id"};

namespace {

// The 16-bit sum of an identity text, fed in pieces.
class IdentitySum {
public:
    // Adds bytes up to the first byte of 0, which ends the text.
    void feed(const char* data, size_t len) {
        for (size_t k = 0; k < len && !m_ended; ++k, ++m_position) {
            const unsigned char c = static_cast<unsigned char>(data[k]);
            if (c == 0) {
                m_ended = true;
            } else if (c != '\n' && c != '\r') {
                m_value = static_cast<unsigned short>(m_value + (c << (8 * (m_position & 1))));
                ++m_counted;
            }
        }
    }
    unsigned short value() const { return m_value; }
    unsigned long long counted() const { return m_counted; }

private:
    unsigned short m_value = 0;
    unsigned long long m_position = 0;
    unsigned long long m_counted = 0;
    bool m_ended = false;
};

// Reads one identity file, streaming its bytes into the sum and, when a sink
// is given, into the sink, so that a file without end needs no memory. The file
// is opened without blocking, so that a FIFO without a writer reads as
// empty instead of hanging the open. With a bound, reading stops after that
// many bytes and waits for data at most kBoundedWaitMs in all; without one,
// the file is then read as usual, to its end or its first byte of 0.
constexpr int kBoundedWaitMs = 250;

IdentityFile readIdentity(const char* path, const IdentitySink* sink, unsigned long long bound) {
    IdentityFile file;
    file.path = path;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    file.opened = true;
    if (bound == 0) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) file.size = static_cast<unsigned long long>(st.st_size);
    IdentitySum sum;
    char buf[4096];
    int waitLeftMs = kBoundedWaitMs;
    for (;;) {
        size_t want = sizeof buf;
        if (bound != 0) {
            if (file.bytesRead == bound) {
                file.truncated = true;
                break;
            }
            want = static_cast<size_t>(std::min<unsigned long long>(want, bound - file.bytesRead));
        }
        const ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && waitLeftMs > 0) {
            // A writer that has not written yet: wait a little, never long.
            struct pollfd p = {fd, POLLIN, 0};
            const auto start = std::chrono::steady_clock::now();
            poll(&p, 1, waitLeftMs);
            waitLeftMs -= static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) + 1;
            continue;
        }
        if (n < 0) file.error = errno;
        if (n <= 0) break;
        const void* nul = memchr(buf, 0, static_cast<size_t>(n));
        const size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf) + 1 : static_cast<size_t>(n);
        sum.feed(buf, take);
        if (file.head.size() < IdentityFile::kHeadBytes)
            file.head.append(buf, std::min(take, IdentityFile::kHeadBytes - file.head.size()));
        if (sink) (*sink)(buf, take);
        file.bytesRead += take;
        if (nul) break;
    }
    close(fd);
    file.value = sum.value();
    file.bytesCounted = sum.counted();
    return file;
}

IdentityReport chooseIdentity(bool readBoth, const IdentitySink* sink) {
    IdentityReport report;
    // The first file's bytes reach the sink only when it yields some, and
    // then it counts.
    report.files[0] = readIdentity(kIdentityFilePaths[0], sink, 0);
    if (report.files[0].bytesRead > 0) {
        report.used = 0;
        // The second file does not count: it is read only far enough to
        // compare, and waits for data at most a moment.
        if (readBoth) report.files[1] = readIdentity(kIdentityFilePaths[1], nullptr, IdentityFile::kHeadBytes);
    } else {
        report.secondConsulted = true;
        report.files[1] = readIdentity(kIdentityFilePaths[1], sink, 0);
        if (report.files[1].bytesRead > 0) report.used = 1;
    }
    if (report.used >= 0) report.value = report.files[report.used].value;
    return report;
}

}  // namespace

IdentityFile readIdentityFile(const char* path) { return readIdentity(path, nullptr, 0); }

IdentityReport inspectIdentity(bool readBoth, const IdentitySink* sink) { return chooseIdentity(readBoth, sink); }

std::string getMachineUniqueId() {
    std::string text;
    const IdentitySink sink = [&text](const char* data, size_t len) { text.append(data, len); };
    inspectIdentity(false, &sink);
    return text;
}

unsigned short uniqueIdHash(const std::string& text) {
    IdentitySum sum;
    sum.feed(text.data(), text.size());
    return sum.value();
}

unsigned short getUniqueIDHash() { return inspectIdentity(false).value; }

unsigned short getVolumeHash() { return 0; }

unsigned short hashMacAddress(unsigned char* address) {
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i) sum += static_cast<unsigned>(address[i]) << (8 * (i % 2));
    return static_cast<unsigned short>(sum);
}

InterfaceWalk walkInterfaces() {
    InterfaceWalk walk;
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        walk.socketError = errno;
        return walk;
    }
    // The kernel lists one record per IPv4 address; 5120 bytes hold 128.
    char buffer[kInterfaceListBytes];
    memset(buffer, 0, sizeof buffer);
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (ioctl(sock, SIOCGIFCONF, &conf) != 0) {
        walk.listError = errno;
    } else {
        size_t used = conf.ifc_len < 0 ? 0 : static_cast<size_t>(conf.ifc_len);
        if (used > sizeof buffer) used = sizeof buffer;
        walk.listBytes = used;
        const size_t count = used / sizeof(struct ifreq);
        walk.records.reserve(count);
        for (size_t r = 0; r < count; ++r) {
            struct ifreq req;
            memcpy(&req, buffer + r * sizeof(struct ifreq), sizeof req);
            InterfaceRecord record;
            record.name.assign(req.ifr_name, strnlen(req.ifr_name, sizeof req.ifr_name));
            if (req.ifr_addr.sa_family == AF_INET) {
                struct sockaddr_in sin;
                memcpy(&sin, &req.ifr_addr, sizeof sin);
                char dotted[INET_ADDRSTRLEN] = "";
                if (inet_ntop(AF_INET, &sin.sin_addr, dotted, sizeof dotted)) record.ipv4 = dotted;
            }
            if (ioctl(sock, SIOCGIFFLAGS, &req) != 0) {
                record.failedRequest = "SIOCGIFFLAGS";
                record.error = errno;
            } else {
                record.flags = static_cast<unsigned short>(req.ifr_flags);
                if (ioctl(sock, SIOCGIFHWADDR, &req) != 0) {
                    record.failedRequest = "SIOCGIFHWADDR";
                    record.error = errno;
                } else {
                    memcpy(record.hardware, req.ifr_hwaddr.sa_data, sizeof record.hardware);
                }
            }
            walk.records.push_back(std::move(record));
        }
    }
    close(sock);
    return walk;
}

std::vector<size_t> slottedRecords(const InterfaceWalk& walk, size_t count) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < walk.records.size() && indices.size() < count; ++i)
        if (walk.records[i].qualifies()) indices.push_back(i);
    return indices;
}

void fillMacSlots(const InterfaceWalk& walk, unsigned short* slots, int count) {
    if (count < 0) count = 0;
    for (int k = 0; k < count; ++k) slots[k] = 0;
    int stored = 0;
    for (size_t i : slottedRecords(walk, static_cast<size_t>(count))) {
        unsigned char address[6];
        memcpy(address, walk.records[i].hardware, sizeof address);
        slots[stored++] = hashMacAddress(address);
    }
}

void getMacHash(unsigned short* slots, int count) { fillMacSlots(walkInterfaces(), slots, count); }

std::string Sha3Encrypt(const std::string& text, int digestLen) {
    if (digestLen < 1 || digestLen > 99) return std::string();
    unsigned char digest[99];
    sha3_ctx_t ctx;
    sha3_init(&ctx, digestLen);
    sha3_update(&ctx, text.data(), text.size());
    sha3_final(digest, &ctx);
    return base64Text(digest, static_cast<unsigned>(digestLen));
}

std::string base64Text(const unsigned char* bytes, unsigned len) {
    CBase64 encoder;
    encoder.Encode(const_cast<unsigned char*>(bytes), len);
    const char* encoded = encoder.EncodedMessage();
    return encoded ? std::string(encoded) : std::string();
}

MachineId::MachineId() : m_slots(), m_slotsReady(false) {}

unsigned short* MachineId::computeSystemUniqueId() {
    if (!m_slotsReady) {
        m_slots[0] = getUniqueIDHash();
        m_slots[1] = getVolumeHash();
        getMacHash(&m_slots[2], 8);
        m_slotsReady = true;
    }
    return m_slots;
}

std::string MachineId::getSystemUniqueId(unsigned short* slots) {
    std::string result;
    for (int k = 0; k < 10; ++k) {
        const unsigned value = slots[k] != 0 ? slots[k] : static_cast<unsigned>(k);
        char hex[8];
        snprintf(hex, sizeof hex, "%x", value);
        result += Sha3Encrypt(hex, 3);
        result += '-';
    }
    result.pop_back();
    return result;
}

std::string MachineId::GetMachineId() { return getSystemUniqueId(computeSystemUniqueId()); }
