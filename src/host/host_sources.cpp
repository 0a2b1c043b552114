// Reading the host's sources: the identity files, streamed into their 16-bit
// sum in constant memory, and the walk of the kernel's IPv4 interface list,
// each telling an absent source from a failed one.
#include "host_sources.h"
#include "descriptor_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace machineid {

const char* const kIdentityFilePaths[2] = {"/var/lib/dbus/machine-id", "/etc/machine-id"};

bool isMomentaryError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS || error == EIO;
}

size_t identityTextPart(const char* data, size_t len, bool* ended) {
    const void* nul = memchr(data, 0, len);
    if (!nul) return len;
    *ended = true;
    return static_cast<size_t>(static_cast<const char*>(nul) - data);
}

void UniqueIdHash::feed(const char* data, size_t len) {
    for (size_t k = 0; k < len; ++k, ++m_position) {
        const unsigned char c = static_cast<unsigned char>(data[k]);
        if (c != '\n' && c != '\r') {
            m_value = static_cast<unsigned short>(m_value + (c << (8 * (m_position & 1))));
            ++m_counted;
        }
    }
}

namespace {

// How one identity file is read.
struct ReadMode {
    bool counts;      // its text reaches the sink, and a failure is the line's
    bool provenance;  // keep its size and first bytes
    int rootFd;       // the folder the path is resolved in as its root, or -1 for the system's root
};

// Opens path below the root folder rootFd, its symbolic links resolved
// inside that folder as if it were the root (RESOLVE_IN_ROOT), so that a
// host root mounted into a container reads as the host reads it. Where the
// kernel lacks openat2, links are not followed at all: a link is then
// absent, never a file of the container's own.
int openBelow(int rootFd, const char* path, int flags) {
    while (*path == '/') ++path;
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = RESOLVE_IN_ROOT;
    const int fd = static_cast<int>(syscall(SYS_openat2, rootFd, path, &how, sizeof how));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    return openat(rootFd, path, flags | O_NOFOLLOW);
}

// Waits for a file that has no data yet; false once the time is used up.
bool waitForData(int fd, int& waitLeftMs) {
    if (waitLeftMs <= 0) return false;
    struct pollfd p = {fd, POLLIN, 0};
    const auto start = std::chrono::steady_clock::now();
    poll(&p, 1, waitLeftMs);
    waitLeftMs -= static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) +
                  1;
    return true;
}

// Reads one identity file, streaming its text into the sum and, when it
// counts, into the sink, so that a file without end needs no memory. The
// file is opened without blocking, so that a FIFO without a writer reads as
// empty instead of hanging the open. A regular file that counts is then
// read as usual, to its end or its first byte of 0; any other file, and a
// file that does not count, only up to the bound and with a bounded wait.
IdentityFile readIdentityFile(const char* path, const IdentitySink* sink, ReadMode mode) {
    IdentityFile file;
    file.path = path;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const int fd = retried([&] { return mode.rootFd >= 0 ? openBelow(mode.rootFd, path, flags) : open(path, flags); });
    if (fd < 0) {
        file.error = errno;
        file.failed = isMomentaryError(file.error);
        return file;
    }
    file.opened = true;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (mode.provenance && regular && st.st_size > 0) file.size = static_cast<unsigned long long>(st.st_size);
    const bool bounded = !mode.counts || !regular;
    if (!bounded) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    UniqueIdHash sum;
    char buf[4096];
    int waitLeftMs = IdentityFile::kBoundedWaitMs;
    bool ended = false;
    while (!ended) {
        size_t want = sizeof buf;
        if (bounded) {
            if (file.bytesRead == IdentityFile::kBoundBytes) {
                file.truncated = true;
                break;
            }
            want = static_cast<size_t>(std::min<unsigned long long>(want, IdentityFile::kBoundBytes - file.bytesRead));
        }
        const ssize_t n = retried([&] { return read(fd, buf, want); });
        // A writer that has not written yet: wait a little, never long.
        if (n < 0 && errno == EAGAIN && waitForData(fd, waitLeftMs)) continue;
        if (n < 0 && errno != EAGAIN) {
            file.error = errno;
            // A read that breaks off after some bytes would give a sum of a
            // part of the text.
            file.failed = isMomentaryError(file.error) || file.bytesRead > 0;
        }
        if (n <= 0) break;
        const size_t text = identityTextPart(buf, static_cast<size_t>(n), &ended);
        sum.feed(buf, text);
        if (mode.provenance && file.head.size() < IdentityFile::kBoundBytes)
            file.head.append(buf, std::min(text + (ended ? 1 : 0), IdentityFile::kBoundBytes - file.head.size()));
        if (sink && mode.counts) (*sink)(buf, text);
        file.bytesRead += text + (ended ? 1 : 0);
    }
    close(fd);
    file.value = sum.value();
    file.bytesCounted = sum.counted();
    return file;
}

}  // namespace

IdentityReport readIdentity(IdentityDetail detail, const IdentitySink* sink, const char* const* paths, const char* root) {
    const bool provenance = detail == IdentityDetail::Provenance;
    IdentityReport report;
    int rootFd = -1;
    if (root) {
        rootFd = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) {
            report.failure = {std::string("opening the root ") + root, errno};
            return report;
        }
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } closer{rootFd};
    // The first file's bytes reach the sink only when it yields some, and
    // then it counts.
    report.files[0] = readIdentityFile(paths[0], sink, {true, provenance, rootFd});
    if (report.files[0].bytesRead > 0 || report.files[0].failed) {
        report.used = 0;
        // The second file does not count: it is read only far enough to
        // compare, and waits for data at most a moment.
        if (provenance) report.files[1] = readIdentityFile(paths[1], nullptr, {false, true, rootFd});
    } else {
        report.secondConsulted = true;
        report.files[1] = readIdentityFile(paths[1], sink, {true, provenance, rootFd});
        if (report.files[1].bytesRead > 0 || report.files[1].failed) report.used = 1;
    }
    if (report.used < 0) return report;
    const IdentityFile& used = report.files[report.used];
    if (used.failed) {
        // The sum of a part of the text is no value: slot 0 stays 0.
        report.failure.step = std::string(used.opened ? "reading " : "opening ") + used.path;
        report.failure.error = used.error;
        return report;
    }
    report.value = used.value;
    return report;
}

namespace {

// ioctl, again when a signal broke it off.
int request(int sock, unsigned long what, void* arg) {
    return retried([&] { return ioctl(sock, what, arg); });
}

}  // namespace

unsigned short uniqueIdHash(const std::string& text) {
    bool ended = false;
    UniqueIdHash sum;
    sum.feed(text.data(), identityTextPart(text.data(), text.size(), &ended));
    return sum.value();
}

InterfaceWalk walkInterfaces() {
    InterfaceWalk walk;
    // The socket is opened as the line has always been made, without
    // SOCK_CLOEXEC: the walk closes it before returning, and a program that
    // forks in another thread meanwhile is no concern of the one thread here.
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        walk.socketError = errno;
        if (isMomentaryError(walk.socketError)) walk.failure = {"opening an IPv4 socket", walk.socketError};
        return walk;
    }
    // The kernel lists one record per IPv4 address; 5120 bytes hold 128.
    char buffer[kInterfaceListBytes];
    memset(buffer, 0, sizeof buffer);
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);
    conf.ifc_len = sizeof buffer;
    conf.ifc_buf = buffer;
    if (request(sock, SIOCGIFCONF, &conf) != 0) {
        walk.listError = errno;
        if (isMomentaryError(walk.listError)) walk.failure = {"asking for the interface list (SIOCGIFCONF)", walk.listError};
    } else {
        size_t used = conf.ifc_len < 0 ? 0 : static_cast<size_t>(conf.ifc_len);
        if (used > sizeof buffer) used = sizeof buffer;
        walk.listBytes = used;
        const size_t count = used / sizeof(struct ifreq);
        walk.records.reserve(count);
        for (size_t r = 0; r < count && !walk.failure; ++r) {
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
            if (request(sock, SIOCGIFFLAGS, &req) != 0) {
                record.failedRequest = "SIOCGIFFLAGS";
                record.error = errno;
            } else {
                record.flags = static_cast<unsigned short>(req.ifr_flags);
                if (request(sock, SIOCGIFHWADDR, &req) != 0) {
                    record.failedRequest = "SIOCGIFHWADDR";
                    record.error = errno;
                } else {
                    memcpy(record.hardware, req.ifr_hwaddr.sa_data, sizeof record.hardware);
                }
            }
            // A record whose request failed for the moment is not absent:
            // skipping it would move every record after it.
            if (record.failedRequest && isMomentaryError(record.error))
                walk.failure = {std::string(record.failedRequest) + " on " + record.name, record.error};
            walk.records.push_back(std::move(record));
        }
    }
    close(sock);
    return walk;
}

HostSources readHostSources(const IdentitySink* sink, const char* root) {
    HostSources s;
    s.identity = readIdentity(IdentityDetail::LineOnly, sink, kIdentityFilePaths, root);
    s.failure = s.identity.failure;
    if (s.failure) return s;
    s.walk = walkInterfaces();
    s.failure = s.walk.failure;
    return s;
}

int countListedRecords() {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    struct ifconf conf;
    memset(&conf, 0, sizeof conf);  // no buffer: the kernel gives the length it needs
    const int rc = request(sock, SIOCGIFCONF, &conf);
    close(sock);
    if (rc != 0 || conf.ifc_len < 0) return -1;
    return conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
}

SlotAssignment assignSlots(const InterfaceWalk& walk, int adapterSlots) {
    SlotAssignment a;
    a.recordOfSlot.assign(static_cast<size_t>(std::max(adapterSlots, 0)), -1);
    a.slotOfRecord.assign(walk.records.size(), -1);
    int filled = 0;
    for (size_t i = 0; i < walk.records.size(); ++i) {
        if (!walk.records[i].requestsSucceeded()) continue;
        if (filled < adapterSlots) {
            a.recordOfSlot[filled] = static_cast<int>(i);
            a.slotOfRecord[i] = kFirstAdapterSlot + filled;
            ++filled;
        } else {
            a.pastLastSlot.push_back(static_cast<int>(i));
        }
    }
    return a;
}

std::string deviceName(const std::string& recordName) { return recordName.substr(0, recordName.find(':')); }

}  // namespace machineid
