/* The machine ID for C and other languages, from libmachineid.so.1.
 *
 * Each function writes a line of 49 characters and its terminating NUL into
 * out (MACHINEID_LINE_SIZE bytes) and returns 0, or returns an errno value
 * and leaves out as it was:
 *   EINVAL   a null out, or an empty or null application ID;
 *   ENOMEM   memory ran out;
 *   EMFILE, ENFILE, ENOBUFS, EIO
 *            a source of the line failed for the moment (no descriptor was
 *            free, the kernel was short of memory, an identity file could
 *            not be read whole); the call may succeed later.
 * An absent source (no identity file, no IPv4 socket) is not an error: the
 * line then has its defined fallback, as getmachineid prints it. */
#ifndef MACHINEID_C_H
#define MACHINEID_C_H

#include <stddef.h>

/* The size of a line with its terminating NUL. */
#define MACHINEID_LINE_SIZE 50

#ifdef __cplusplus
extern "C" {
#endif

/* This host's machine ID line, as getmachineid prints it. */
int machineid_line(char out[MACHINEID_LINE_SIZE]);

/* This host's app-specific line for the application ID of len bytes: the
 * same shape, but lines of different application IDs cannot be linked
 * without knowing both IDs. */
int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
