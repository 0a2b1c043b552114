/* The SQLite extension of machine ID lines: load it with
 * .load mod_machineid (the shell) or sqlite3_load_extension(). Every
 * function gives NULL for a NULL argument, and a malformed line, rule or
 * app ID is an error that names the function and what is wrong:
 *
 *   machineid_verdict(a, b [, app_id])        'same-host', 'different-host', 'uncertain'
 *   machineid_accepts(a, b, rule [, app_id])  1 or 0
 *   machineid_compare(a, b [, app_id])        the comparison as JSON text
 *   machineid_evidence(line [, app_id])       a JSON array of the pieces of evidence
 *   machineid_judge(a, b [, app_id])          what a match needs of a candidate, as a small JSON
 *                                             object: verdict, case, rank, pieces_shared, identity_shared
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

static void evidence_fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (!all_given(ctx, argc, argv)) return;
    size_t n = 0, appn = 0;
    const char* line = text_of(argv, 0, &n);
    const char* app = argc > 1 ? text_of(argv, 1, &appn) : NULL;
    char pieces[9][16];
    int count = 0;
    char err[512];
    const int rc = machineid_sql_evidence(line, n, app, appn, pieces, &count, err, sizeof err);
    if (rc) {
        fail(ctx, "machineid_evidence", rc, err);
        return;
    }
    /* The names are Base64 groups after a fixed word: nothing to escape. */
    char json[9 * 20 + 3];
    size_t at = 0;
    json[at++] = '[';
    for (int i = 0; i < count; ++i) at += (size_t)snprintf(json + at, sizeof json - at, "%s\"%s\"", i ? "," : "", pieces[i]);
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

static int define(sqlite3* db, const char* name, int argc, void (*fn)(sqlite3_context*, int, sqlite3_value**)) {
    return sqlite3_create_function_v2(db, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, NULL, fn, NULL, NULL,
                                      NULL);
}

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_modmachineid_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    int rc = SQLITE_OK;
    if (rc == SQLITE_OK) rc = define(db, "machineid_verdict", 2, verdict_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_verdict", 3, verdict_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_accepts", 3, accepts_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_accepts", 4, accepts_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_compare", 2, compare_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_compare", 3, compare_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_evidence", 1, evidence_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_evidence", 2, evidence_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_judge", 2, judge_fn);
    if (rc == SQLITE_OK) rc = define(db, "machineid_judge", 3, judge_fn);
    return rc;
}

/* The entry point SQLite derives from the file name machineid.so. */
int sqlite3_machineid_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return sqlite3_modmachineid_init(db, error, api);
}
