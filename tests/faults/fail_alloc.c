/* Loaded with LD_PRELOAD: fails the Nth allocation of the process, once
 * (MACHINEID_FAIL_ALLOC=N) or from then on (MACHINEID_FAIL_ALLOC=N+), and
 * writes the number of allocations made to the file named by
 * MACHINEID_ALLOC_COUNT when the process exits. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Stands in for the C library's allocation functions. Each wrapper first asks failsNow, which
   counts the call and decides from the environment, then reports out of memory or hands the
   request to glibc's __libc_ entry, since the public names now lead back here. The blocks still
   come from glibc's heap, so its own free can release them. */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static unsigned long counted;
static long failAt = -2; /* -2: not read yet, -1: never */
static int failFromThenOn;

static int failsNow(void) {
    if (failAt == -2) {
        const char* v = getenv("MACHINEID_FAIL_ALLOC");
        /* strtol stops at the plus sign, so "3+" gives 3 here and the strchr below finds the sign. */
        failAt = v && *v ? strtol(v, NULL, 10) : -1;
        failFromThenOn = v && strchr(v, '+') != NULL;
    }
    /* Counted before the decision, so refused calls are in the total too. */
    ++counted;
    if (failAt < 0) return 0;
    return failFromThenOn ? (long)counted >= failAt : (long)counted == failAt;
}

void* malloc(size_t n) {
    if (failsNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    if (failsNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
    if (failsNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(p, n);
}

void* aligned_alloc(size_t align, size_t n) {
    if (failsNow()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_memalign(align, n);
}

int posix_memalign(void** out, size_t align, size_t n) {
    /* This function reports failure by its return value, so errno is not set here. */
    if (failsNow()) return ENOMEM;
    void* p = __libc_memalign(align, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

__attribute__((destructor)) static void writeCount(void) {
    const char* path = getenv("MACHINEID_ALLOC_COUNT");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    char text[32];
    const int n = snprintf(text, sizeof text, "%lu\n", counted);
    if (n > 0) (void)!write(fd, text, (size_t)n);
    close(fd);
}
