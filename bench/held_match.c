/* The C interface's held store, for the many-line match figures of
 * bench/engine_versions.py: the stored lines added one call each (each row's
 * first field), then every presented line matched one call each, up to
 * 1,000 candidates written, as a server that holds the store asks. Prints
 * the median and the mean of a call in microseconds, and the outcomes
 * counted, so that two builds can be told to agree.
 *
 * usage: held_match STORED_FILE PRESENTED_FILE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "machineid/machineid_c.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int compareTimes(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* The first field of each row, in memory: the lines one after another,
 * each ended by NUL. */
static char* firstFields(const char* path, size_t* count) {
    FILE* f = fopen(path, "r");
    if (!f) {
        perror(path);
        exit(2);
    }
    size_t used = 0, room = 1 << 20;
    char* all = malloc(room);
    char row[4096];
    *count = 0;
    while (all && fgets(row, sizeof row, f)) {
        const size_t n = strcspn(row, " \t\r\n");
        if (n == 0) continue;
        if (used + n + 1 > room) {
            room *= 2;
            char* more = realloc(all, room);
            if (!more) break;
            all = more;
        }
        memcpy(all + used, row, n);
        all[used + n] = 0;
        used += n + 1;
        ++*count;
    }
    fclose(f);
    if (!all) exit(2);
    return all;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: held_match STORED_FILE PRESENTED_FILE\n");
        return 2;
    }
    size_t stored = 0, presented = 0;
    char* lines = firstFields(argv[1], &stored);
    char* asked = firstFields(argv[2], &presented);
    struct machineid_store* store = NULL;
    if (machineid_store_new(NULL, 0, &store) != 0) return 2;
    const double loadStart = now();
    const char* line = lines;
    for (size_t i = 0; i < stored; ++i, line += strlen(line) + 1)
        if (machineid_store_add(store, line, (long long)i + 1) != 0) {
            fprintf(stderr, "stored line %zu: %s\n", i + 1, machineid_error());
            return 2;
        }
    const double loaded = now() - loadStart;
    enum { kCapacity = 1000 };
    struct machineid_match_candidate* candidates = malloc(kCapacity * sizeof *candidates);
    double* times = malloc((presented ? presented : 1) * sizeof *times);
    size_t outcomes[5] = {0};
    line = asked;
    for (size_t i = 0; i < presented; ++i, line += strlen(line) + 1) {
        struct machineid_match out;
        memset(&out, 0, sizeof out);
        out.size = sizeof out;
        const double start = now();
        if (machineid_store_match(store, line, &out, candidates, kCapacity) != 0) {
            fprintf(stderr, "presented line %zu: %s\n", i + 1, machineid_error());
            return 2;
        }
        times[i] = now() - start;
        if (out.outcome >= 0 && out.outcome < 5) ++outcomes[out.outcome];
    }
    double sum = 0;
    for (size_t i = 0; i < presented; ++i) sum += times[i];
    qsort(times, presented, sizeof *times, compareTimes);
    printf("load %.2f s, median %.1f us, mean %.1f us, outcomes %zu %zu %zu %zu %zu\n", loaded, presented ? times[presented / 2] * 1e6 : 0.0,
           presented ? sum / (double)presented * 1e6 : 0.0, outcomes[0], outcomes[1], outcomes[2], outcomes[3], outcomes[4]);
    machineid_store_free(store);
    free(times);
    free(candidates);
    free(lines);
    free(asked);
    return 0;
}
