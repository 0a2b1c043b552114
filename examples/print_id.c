/* Prints this host's machine ID and its line for one application through
 * the C interface (libmachineid.so.1). */
#include <machineid/machineid_c.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* app = argc > 1 ? argv[1] : "com.example.licensing";
    char line[MACHINEID_LINE_SIZE], app_line[MACHINEID_LINE_SIZE];
    int rc = machineid_line(line);
    if (rc == 0) rc = machineid_app_line(app, strlen(app), app_line);
    if (rc != 0) {
        fprintf(stderr, "print_id_c: %s\n", strerror(rc));
        return 1;
    }
    printf("%s\n%s\n", line, app_line);
    return 0;
}
