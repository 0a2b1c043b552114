/* Prints the C interface's plain line and an app line, or the errno value
 * each call returned: the allocation-failure test runs it. */
#include <stdio.h>
#include <string.h>

#include "machineid_c.h"

int main(int argc, char** argv) {
    (void)argv;
    /* With an argument, nothing: the allocations the process makes before
     * main, in the C and C++ runtimes, are then counted alone. */
    if (argc > 1) return 0;
    char line[MACHINEID_LINE_SIZE];
    int status = 0;
    memset(line, 'x', sizeof line);
    int rc = machineid_line(line);
    if (rc == 0) {
        printf("%s\n", line);
    } else {
        /* The buffer must be as it was. */
        for (size_t i = 0; i < sizeof line; ++i)
            if (line[i] != 'x') return 3;
        fprintf(stderr, "machineid_line: %d\n", rc);
        status = 1;
    }
    memset(line, 'x', sizeof line);
    rc = machineid_app_line("com.example.licensing", 21, line);
    if (rc == 0) {
        printf("%s\n", line);
    } else {
        for (size_t i = 0; i < sizeof line; ++i)
            if (line[i] != 'x') return 3;
        fprintf(stderr, "machineid_app_line: %d\n", rc);
        status = 1;
    }
    return status;
}
