/* Loaded with LD_PRELOAD: the first write to a regular file opened for
 * appending writes only its first MACHINEID_TORN_WRITE bytes (or all of
 * them, when fewer), and the process is then killed, as a crash in the
 * middle of an append leaves the file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

ssize_t write(int fd, const void* buf, size_t n) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) {
        void* found = dlsym(RTLD_NEXT, "write");
        memcpy(&real, &found, sizeof real);  /* the symbol is a function's */
    }
    const char* at = getenv("MACHINEID_TORN_WRITE");
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (!at || flags < 0 || !(flags & O_APPEND) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return real(fd, buf, n);
    const size_t keep = strtoul(at, NULL, 10);
    if (keep > 0) real(fd, buf, keep < n ? keep : n);
    kill(getpid(), SIGKILL);
    return -1;
}
