/* The SQLite extension of machine ID lines: load it with
 * .load /usr/lib/<triplet>/sqlite3/mod_machineid (the shell, the path the
 * package installs it to) or sqlite3_load_extension(). Every
 * function gives NULL for a NULL argument, and a malformed line, rule or
 * app ID is an error that names the function and what is wrong:
 *
 *   machineid_verdict(a, b [, app_id])        'same-host', 'different-host', 'uncertain'
 *   machineid_accepts(a, b, rule [, app_id])  1 or 0
 *   machineid_compare(a, b [, app_id])        the comparison as JSON text
 *   machineid_evidence(line [, app_id])       a JSON array of the pieces of evidence
 *   machineid_judge(a, b [, app_id])          what a match needs of a candidate, as a small JSON
 *                                             object: verdict, case, rank, pieces_shared, identity_shared
 *   machineid_match(id, line, presented, stored_lines [, identity_pieces, adapter_pieces] [, app_id]
 *                   [, chance_bound])
 *                                             an aggregate over the candidate rows: the outcome as a
 *                                             JSON object (sql_functions.h); rows with a NULL id or
 *                                             line are left out, a NULL presented line gives NULL;
 *                                             the store's identity and adapter pieces (two integers)
 *                                             weigh each piece's expected holders, as the documented
 *                                             schema's host_piece_kinds counts them
 *   machineid_reconcile(id, line [, app_id] [, chance_bound])
 *                                             an aggregate over a whole table: the hosts it holds, as a
 *                                             JSON array of the rows that are part of one of several
 *                                             rows, a duplicate or a family (sql_functions.h); rows
 *                                             with a NULL id or line are left out, a NULL app ID gives
 *                                             NULL
 *
 * chance_bound, a number strictly between 0 and 1 after the other
 * arguments, bounds the chance as the inspector's --chance-bound does
 * (0.01 without it); a bound outside (0, 1) is an error.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sqlite3ext.h>

#include "sql_functions.h"

SQLITE_EXTENSION_INIT1

/* The text of argument k, with its length; NULL for an SQL NULL. A BLOB is
 * taken as its bytes. */
static const char* text_of(sqlite3_value** argv, int k, size_t* len) {
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return NULL;
    const char* text = (const char*)sqlite3_value_text(argv[k]);
    *len = (size_t)sqlite3_value_bytes(argv[k]);
    return text ? text : "";
}

/* NULL for a NULL argument; true when every argument is there. */
static int all_given(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int k = 0; k < argc; ++k) {
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return 0;
        }
    }
    return 1;
}

/* Whether the last of argc arguments, after `fixed` others, is the chance
 * bound: a number (an app ID is text). */
static int has_bound(int argc, sqlite3_value** argv, int fixed) {
    const int type = argc > fixed ? sqlite3_value_type(argv[argc - 1]) : SQLITE_NULL;
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

/* A bound given must lie strictly between 0 and 1. */
static int bad_bound(sqlite3_context* ctx, const char* function, double bound) {
    if (bound > 0 && bound < 1) return 0;
    char text[160];
    snprintf(text, sizeof text, "%s: the chance bound %g is not strictly between 0 and 1", function, bound);
    sqlite3_result_error(ctx, text, -1);
    return 1;
}

static void fail(sqlite3_context* ctx, const char* function, int error, const char* message) {
    if (error == ENOMEM) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    char text[640];
    snprintf(text, sizeof text, "%s: %s", function, message);
    sqlite3_result_error(ctx, text, -1);
}

/* Two lines and an optional app ID after them, from the arguments. */
struct lines_args {
    const char *a, *b, *app;
    size_t an, bn, appn;
};

static struct lines_args lines_of(int argc, sqlite3_value** argv, int app_at) {
    struct lines_args l = {NULL, NULL, NULL, 0, 0, 0};
    l.a = text_of(argv, 0, &l.an);
    l.b = text_of(argv, 1, &l.bn);
    if (argc > app_at) l.app = text_of(argv, app_at, &l.appn);
    return l;
}

static void verdict_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    const struct lines_args l = lines_of(argc, argv, 2);
    const char* verdict = NULL;
    char err[512];
    const int rc = machineid_sql_verdict(l.a, l.an, l.b, l.bn, l.app, l.appn, &verdict, err, sizeof err);
    if (rc) {
        fail(ctx, "machineid_verdict", rc, err);
        return;
    }
    sqlite3_result_text(ctx, verdict, -1, SQLITE_STATIC);
}

static void accepts_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    const struct lines_args l = lines_of(argc, argv, 3);
    size_t rn = 0;
    const char* rule = text_of(argv, 2, &rn);
    int holds = 0;
    char err[512];
    const int rc = machineid_sql_accepts(l.a, l.an, l.b, l.bn, rule, rn, l.app, l.appn, &holds, err, sizeof err);
    if (rc) {
        fail(ctx, "machineid_accepts", rc, err);
        return;
    }
    sqlite3_result_int(ctx, holds);
}

static void compare_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    const struct lines_args l = lines_of(argc, argv, 2);
    char* json = NULL;
    char err[512];
    const int rc = machineid_sql_compare(l.a, l.an, l.b, l.bn, l.app, l.appn, &json, err, sizeof err);
    if (rc) {
        fail(ctx, "machineid_compare", rc, err);
        return;
    }
    sqlite3_result_text(ctx, json, -1, free);
}

/* machineid_row_line(row, number) and machineid_row_label(row, number): a
 * row of a store file as the inspector reads it, its line or its label
 * (NULL for none); a malformed row or line is an error naming its number. */
static void row_part(sqlite3_context* ctx, sqlite3_value** argv, int label) {
    if (!all_given(ctx, 2, argv)) return;
    size_t n = 0, line_at = 0, line_len = 0, label_at = 0, label_len = 0;
    const char* row = text_of(argv, 0, &n);
    char err[512];
    const int rc = machineid_sql_row(row, n, sqlite3_value_int64(argv[1]), &line_at, &line_len, &label_at, &label_len, err, sizeof err);
    if (rc) {
        fail(ctx, label ? "machineid_row_label" : "machineid_row_line", rc, err);
        return;
    }
    if ((label ? label_len : line_len) == 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, row + (label ? label_at : line_at), (int)(label ? label_len : line_len), SQLITE_TRANSIENT);
}

static void row_line_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    row_part(ctx, argv, 0);
}

static void row_label_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    (void)argc;
    row_part(ctx, argv, 1);
}

static void evidence_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    size_t n = 0, appn = 0;
    const char* line = text_of(argv, 0, &n);
    const char* app = argc > 1 ? text_of(argv, 1, &appn) : NULL;
    struct machineid_line_evidence ev;
    char err[512];
    const int rc = machineid_sql_evidence(line, n, app, appn, &ev, err, sizeof err);
    if (rc) {
        fail(ctx, "machineid_evidence", rc, err);
        return;
    }
    /* The names are Base64 groups after a fixed word: nothing to escape. */
    char json[sizeof ev.pieces + 4 * (sizeof ev.pieces / sizeof ev.pieces[0]) + 3];
    size_t at = 0;
    json[at++] = '[';
    for (int i = 0; i < ev.count; ++i) at += (size_t)snprintf(json + at, sizeof json - at, "%s\"%s\"", i ? "," : "", ev.pieces[i]);
    json[at++] = ']';
    json[at] = '\0';
    sqlite3_result_text(ctx, json, -1, SQLITE_TRANSIENT);
}

static void judge_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    const struct lines_args l = lines_of(argc, argv, 2);
    const char* verdict = NULL;
    const char* verdict_case = NULL;
    int rank = 0, shared = 0, identity = 0;
    char err[512];
    const int rc = machineid_sql_judge(l.a, l.an, l.b, l.bn, l.app, l.appn, &verdict, &verdict_case, &rank, &shared, &identity, err,
                                       sizeof err);
    if (rc) {
        fail(ctx, "machineid_judge", rc, err);
        return;
    }
    char json[256];
    char quoted[64];
    if (verdict_case[0]) {
        snprintf(quoted, sizeof quoted, "\"%s\"", verdict_case);
    } else {
        snprintf(quoted, sizeof quoted, "null");
    }
    snprintf(json, sizeof json, "{\"verdict\":\"%s\",\"case\":%s,\"rank\":%d,\"pieces_shared\":%d,\"identity_shared\":%s}", verdict,
             quoted, rank, shared, identity ? "true" : "false");
    sqlite3_result_text(ctx, json, -1, SQLITE_TRANSIENT);
}

/* The machineid_match aggregate's state: the presented line, the store's
 * size and app ID of the first row, and each candidate row's id and line. */
struct match_state {
    int started, null_presented, failed, bad_bound, bad_counts;
    double chance_bound;
    char *presented, *app;
    size_t presented_len, app_len;
    sqlite3_int64 stored_lines, identity_pieces, adapter_pieces;
    size_t count, capacity;
    char** lines;
    size_t* lens;
    long long* ids;
};

static char* copy_of(const char* text, size_t len) {
    char* c = sqlite3_malloc64(len + 1);
    if (c) {
        memcpy(c, text, len);
        c[len] = '\0';
    }
    return c;
}

static void match_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    struct match_state* st = sqlite3_aggregate_context(ctx, sizeof *st);
    if (!st) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (st->failed) return;
    if (!st->started) {
        size_t n = 0;
        const char* text;
        /* The arguments but the store's counts of pieces (two integers after
         * its size), which are taken first. */
        const int counted = argc >= 6 && sqlite3_value_type(argv[4]) == SQLITE_INTEGER && sqlite3_value_type(argv[5]) == SQLITE_INTEGER;
        sqlite3_value* args[8];
        int nargs = 0;
        st->started = 1;
        for (int k = 0; k < argc && k < 8; ++k)
            if (!counted || (k != 4 && k != 5)) args[nargs++] = argv[k];
        if (counted) {
            st->identity_pieces = sqlite3_value_int64(argv[4]);
            st->adapter_pieces = sqlite3_value_int64(argv[5]);
            st->bad_counts = st->identity_pieces < 0 || st->adapter_pieces < 0;
        }
        if (has_bound(nargs, args, 4)) {
            st->chance_bound = sqlite3_value_double(args[--nargs]);
            st->bad_bound = !(st->chance_bound > 0 && st->chance_bound < 1);
        }
        text = text_of(args, 2, &n);
        st->null_presented = !text || (nargs > 4 && sqlite3_value_type(args[4]) == SQLITE_NULL);
        if (st->null_presented) return;
        st->presented = copy_of(text, n);
        st->presented_len = n;
        st->stored_lines = sqlite3_value_int64(args[3]);
        if (nargs > 4) {
            text = text_of(args, 4, &n);
            st->app = copy_of(text, n);
            st->app_len = n;
            if (!st->app) st->failed = 1;
        }
        if (!st->presented) st->failed = 1;
    }
    if (st->null_presented || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    if (st->count == st->capacity) {
        const size_t capacity = st->capacity ? 2 * st->capacity : 16;
        char** lines = sqlite3_realloc64(st->lines, capacity * sizeof(char*));
        long long* ids = lines ? sqlite3_realloc64(st->ids, capacity * sizeof(long long)) : NULL;
        size_t* lens = ids ? sqlite3_realloc64(st->lens, capacity * sizeof(size_t)) : NULL;
        if (lines) st->lines = lines;
        if (ids) st->ids = ids;
        if (!lines || !ids || !lens) {
            st->failed = 1;
            return;
        }
        st->lens = lens;
        st->capacity = capacity;
    }
    size_t n = 0;
    const char* line = text_of(argv, 1, &n);
    st->lines[st->count] = copy_of(line, n);
    if (!st->lines[st->count]) {
        st->failed = 1;
        return;
    }
    st->lens[st->count] = n;  /* a BLOB may hold a byte of 0, which the match refuses */
    st->ids[st->count++] = sqlite3_value_int64(argv[0]);
}

static void match_free(struct match_state* st) {
    for (size_t i = 0; i < st->count; ++i) sqlite3_free(st->lines[i]);
    sqlite3_free(st->lines);
    sqlite3_free(st->lens);
    sqlite3_free(st->ids);
    sqlite3_free(st->presented);
    sqlite3_free(st->app);
}

static void match_final(sqlite3_context* ctx) {
    struct match_state* st = sqlite3_aggregate_context(ctx, 0);
    struct machineid_match m;
    struct machineid_match_candidate* ranked = NULL;
    char* json = NULL;
    char err[512];
    if (!st || !st->started) {
        /* Over no rows. */
        const int rc = machineid_sql_empty_match_json(&json, err, sizeof err);
        if (rc) {
            fail(ctx, "machineid_match", rc, err);
            return;
        }
        sqlite3_result_text(ctx, json, -1, free);
        return;
    }
    if (st->failed) {
        match_free(st);
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (st->null_presented) {
        match_free(st);
        sqlite3_result_null(ctx);
        return;
    }
    if (st->bad_bound && bad_bound(ctx, "machineid_match", st->chance_bound)) {
        match_free(st);
        return;
    }
    if (st->bad_counts) {
        match_free(st);
        sqlite3_result_error(ctx, "machineid_match: the store's counts of identity and adapter pieces must not be negative", -1);
        return;
    }
    struct machineid_match_options options = machineid_sql_options(st->chance_bound, NULL);
    options.identity_pieces = (size_t)st->identity_pieces;
    options.adapter_pieces = (size_t)st->adapter_pieces;
    const int rc = machineid_sql_match(st->presented, st->presented_len, (const char* const*)st->lines, st->lens, st->ids, st->count, NULL, 0,
                                       st->stored_lines, st->app, st->app_len, &options, &m, &ranked, &json, err, sizeof err);
    match_free(st);
    if (rc) {
        fail(ctx, "machineid_match", rc, err);
        return;
    }
    free(ranked);
    sqlite3_result_text(ctx, json, -1, free);
}

/* The machineid_reconcile aggregate's state: the rows so far, indexed, or
 * the first failure. */
struct reconcile_state {
    int started, null_app, rc, bound_given;
    double chance_bound;
    char err[512];
    struct machineid_sql_reconcile* rows;
};

static void reconcile_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    struct reconcile_state* st = sqlite3_aggregate_context(ctx, sizeof *st);
    size_t n = 0;
    const char* line;
    if (!st) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (st->rc || st->null_app) return;
    if (!st->started) {
        size_t appn = 0;
        st->bound_given = has_bound(argc, argv, 2);
        if (st->bound_given) st->chance_bound = sqlite3_value_double(argv[--argc]);
        const char* app = argc > 2 ? text_of(argv, 2, &appn) : NULL;
        st->started = 1;
        st->null_app = argc > 2 && !app;
        if (st->null_app) return;
        st->rc = machineid_sql_reconcile_new(app, appn, &st->rows, st->err, sizeof st->err);
        if (st->rc) return;
    }
    line = text_of(argv, 1, &n);
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || !line) return;
    st->rc = machineid_sql_reconcile_add(st->rows, sqlite3_value_int64(argv[0]), line, n, st->err, sizeof st->err);
}

static void reconcile_final(sqlite3_context* ctx) {
    struct reconcile_state* st = sqlite3_aggregate_context(ctx, 0);
    char* json = NULL;
    int rc;
    if (!st || !st->started) {
        sqlite3_result_text(ctx, "[]", -1, SQLITE_STATIC);
        return;
    }
    if (st->null_app) {
        sqlite3_result_null(ctx);
        return;
    }
    if (!st->rc && st->bound_given && bad_bound(ctx, "machineid_reconcile", st->chance_bound)) {
        machineid_sql_reconcile_free(st->rows);
        st->rows = NULL;
        return;
    }
    const struct machineid_match_options options = machineid_sql_options(st->chance_bound, NULL);
    rc = st->rc ? st->rc : machineid_sql_reconcile_json(st->rows, &options, &json, st->err, sizeof st->err);
    machineid_sql_reconcile_free(st->rows);
    st->rows = NULL;
    if (rc) {
        fail(ctx, "machineid_reconcile", rc, st->err);
        return;
    }
    sqlite3_result_text(ctx, json, -1, free);
}

/* The functions, one row a name and its numbers of arguments: a scalar
 * function (fn), or an aggregate (step and final). */
static const struct {
    const char* name;
    int fewest, most;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    void (*step)(sqlite3_context*, int, sqlite3_value**);
    void (*final)(sqlite3_context*);
} functions[] = {
    {"machineid_verdict", 2, 3, verdict_fn, NULL, NULL},
    {"machineid_accepts", 3, 4, accepts_fn, NULL, NULL},
    {"machineid_compare", 2, 3, compare_fn, NULL, NULL},
    {"machineid_evidence", 1, 2, evidence_fn, NULL, NULL},
    {"machineid_judge", 2, 3, judge_fn, NULL, NULL},
    {"machineid_row_line", 2, 2, row_line_fn, NULL, NULL},
    {"machineid_row_label", 2, 2, row_label_fn, NULL, NULL},
    {"machineid_match", 4, 8, NULL, match_step, match_final},
    {"machineid_reconcile", 2, 4, NULL, reconcile_step, reconcile_final},
};

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_modmachineid_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    int rc = SQLITE_OK;
    for (size_t i = 0; i < sizeof functions / sizeof functions[0]; ++i)
        for (int argc = functions[i].fewest; argc <= functions[i].most && rc == SQLITE_OK; ++argc)
            rc = sqlite3_create_function_v2(db, functions[i].name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, NULL,
                                            functions[i].fn, functions[i].step, functions[i].final, NULL);
    return rc;
}

/* The entry point SQLite derives from the file name machineid.so. */
int sqlite3_machineid_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return sqlite3_modmachineid_init(db, error, api);
}
