/* Prints the C interface's plain line and an app line, or the errno value
 * each call returned: the allocation-failure test runs it. */
#include <stdio.h>
#include <string.h>

#include "machineid/machineid_c.h"

/* Prints the line of a call that gave one; otherwise its errno value, after
 * checking that the buffer is as it was. Returns 0, 1, or 3 for a touched
 * buffer. */
static int shown(const char* call, int rc, const char line[MACHINEID_LINE_SIZE]) {
    if (rc == 0) {
        printf("%s\n", line);
        return 0;
    }
    for (size_t i = 0; i < MACHINEID_LINE_SIZE; ++i)
        if (line[i] != 'x') return 3;
    fprintf(stderr, "%s: %d\n", call, rc);
    return 1;
}

int main(int argc, char** argv) {
    (void)argv;
    /* With an argument, nothing: the allocations the process makes before
     * main, in the C and C++ runtimes, are then counted alone. */
    if (argc > 1) return 0;
    char line[MACHINEID_LINE_SIZE];
    memset(line, 'x', sizeof line);
    int status = shown("machineid_line", machineid_line(line), line);
    memset(line, 'x', sizeof line);
    const int app = shown("machineid_app_line", machineid_app_line("com.example.licensing", 21, line), line);
    if (app > status) status = app; /* a touched buffer above all */
    return status;
}
