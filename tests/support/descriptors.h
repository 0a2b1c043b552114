// The process's descriptors, for the tests that count them or leave none
// free.
#ifndef TESTS_SUPPORT_DESCRIPTORS_H
#define TESTS_SUPPORT_DESCRIPTORS_H

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace descriptors {

// How many descriptors the process has open.
inline int open() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The descriptor the next open would get; -1 when none could be had.
inline int lowestFree() {
    const int fd = dup(0);
    if (fd >= 0) ::close(fd);
    return fd;
}

// While it lives, the process may open descriptors below limit only;
// afterwards the old limit holds again. ok() says whether it was set.
class Limit {
public:
    explicit Limit(int limit) {
        m_set = getrlimit(RLIMIT_NOFILE, &m_old) == 0;
        rlimit low = m_old;
        low.rlim_cur = static_cast<rlim_t>(limit);
        m_set = m_set && setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~Limit() {
        if (m_set) setrlimit(RLIMIT_NOFILE, &m_old);
    }
    Limit(const Limit&) = delete;
    Limit& operator=(const Limit&) = delete;
    bool ok() const { return m_set; }

private:
    rlimit m_old;
    bool m_set;
};

}  // namespace descriptors

#endif
