#include "machineid.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Base64.h"
#include "sha3.h"

namespace {

const char* const kIdentityFiles[] = {"/var/lib/dbus/machine-id", "/etc/machine-id"};

// The 16-bit sum of an identity text, fed in pieces.
class IdentitySum {
public:
    // Adds bytes; returns false once the text has ended at a byte of 0.
    bool feed(const char* data, size_t len) {
        for (size_t k = 0; k < len && !m_ended; ++k, ++m_position) {
            const unsigned char c = static_cast<unsigned char>(data[k]);
            if (c == 0) {
                m_ended = true;
            } else if (c != '\n' && c != '\r') {
                m_value = static_cast<unsigned short>(m_value + (c << (8 * (m_position & 1))));
            }
        }
        return !m_ended;
    }
    unsigned short value() const { return m_value; }

private:
    unsigned short m_value = 0;
    size_t m_position = 0;
    bool m_ended = false;
};

// Streams one file to sink(data, len) until its end, a read error, or the
// first byte of 0 (which is passed on). Returns the number of bytes passed.
template <class Sink>
size_t readIdentityFile(const char* path, Sink&& sink) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    size_t total = 0;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const void* nul = memchr(buf, 0, static_cast<size_t>(n));
        const size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf) + 1 : static_cast<size_t>(n);
        sink(buf, take);
        total += take;
        if (nul) break;
    }
    close(fd);
    return total;
}

// The first identity file that yields at least one byte goes to sink.
template <class Sink>
void readMachineIdentity(Sink&& sink) {
    for (const char* path : kIdentityFiles) {
        if (readIdentityFile(path, sink) > 0) return;
    }
}

}  // namespace

std::string getMachineUniqueId() {
    std::string text;
    readMachineIdentity([&text](const char* data, size_t len) { text.append(data, len); });
    return text;
}

unsigned short uniqueIdHash(const std::string& text) {
    IdentitySum sum;
    sum.feed(text.data(), text.size());
    return sum.value();
}

unsigned short getUniqueIDHash() {
    IdentitySum sum;
    readMachineIdentity([&sum](const char* data, size_t len) { sum.feed(data, len); });
    return sum.value();
}

unsigned short getVolumeHash() { return 0; }

unsigned short hashMacAddress(unsigned char* address) {
    unsigned sum = 0;
    for (int i = 0; i < 6; ++i) sum += static_cast<unsigned>(address[i]) << (8 * (i % 2));
    return static_cast<unsigned short>(sum);
}

void getMacHash(unsigned short* slots, int count) {
    if (count < 0) count = 0;
    for (int k = 0; k < count; ++k) slots[k] = 0;

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return;

    // The kernel lists one record per IPv4 address; 5120 bytes hold 128.
    char buffer[5120];
    memset(buffer, 0, sizeof buffer);
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (ioctl(sock, SIOCGIFCONF, &conf) == 0) {
        size_t used = conf.ifc_len < 0 ? 0 : static_cast<size_t>(conf.ifc_len);
        if (used > sizeof buffer) used = sizeof buffer;
        const size_t records = used / sizeof(struct ifreq);
        int stored = 0;
        // Every record gets both requests, also past the last free slot.
        for (size_t r = 0; r < records; ++r) {
            struct ifreq req;
            memcpy(&req, buffer + r * sizeof(struct ifreq), sizeof req);
            if (ioctl(sock, SIOCGIFFLAGS, &req) != 0) continue;
            if (ioctl(sock, SIOCGIFHWADDR, &req) != 0) continue;
            if (stored < count) {
                slots[stored++] = hashMacAddress(reinterpret_cast<unsigned char*>(req.ifr_hwaddr.sa_data));
            }
        }
    }
    close(sock);
}

std::string Sha3Encrypt(const std::string& text, int digestLen) {
    if (digestLen < 1 || digestLen > 99) return std::string();
    unsigned char digest[99];
    sha3_ctx_t ctx;
    sha3_init(&ctx, digestLen);
    sha3_update(&ctx, text.data(), text.size());
    sha3_final(digest, &ctx);
    CBase64 encoder;
    encoder.Encode(digest, static_cast<unsigned>(digestLen));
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
