/* The machine ID for C and other languages, from libmachineid.so.1.
 *
 * Each function writes a line of 49 characters and its terminating NUL into
 * out and returns 0, or returns an errno value and leaves out as it was:
 * EINVAL for a null out, or an empty or null application ID; ENOMEM when
 * memory ran out. */
#ifndef MACHINEID_C_H
#define MACHINEID_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* This host's machine ID line, as getmachineid prints it. */
int machineid_line(char out[50]);

/* This host's app-specific line for the application ID of len bytes: the
 * same shape, but lines of different application IDs cannot be linked
 * without knowing both IDs. */
int machineid_app_line(const void* app_id, size_t len, char out[50]);

#ifdef __cplusplus
}
#endif

#endif
