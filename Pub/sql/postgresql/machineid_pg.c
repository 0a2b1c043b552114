/* The PostgreSQL extension of machine ID lines (CREATE EXTENSION machineid):
 * the C functions behind machineid--*.sql. Every function is IMMUTABLE,
 * STRICT and PARALLEL SAFE; a malformed line, rule or app ID raises an
 * error with SQLSTATE 22P02 and what is wrong. */
#include "postgres.h"

#include <errno.h>
#include <stdlib.h>

#include "catalog/pg_type.h"
#include "access/htup_details.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/jsonb.h"

#include "sql_functions.h"

/* Carries SQL calls over to the machineid_sql_* functions. Each entry point passes its text
   arguments on as pointer and length, with an app ID from app_of() when the call has one. A
   nonzero return code goes to raise(), which ends the call; otherwise the outputs are copied into
   PostgreSQL's own memory and returned as a Datum. */
PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(machineid_pg_verdict);
PG_FUNCTION_INFO_V1(machineid_pg_accepts);
PG_FUNCTION_INFO_V1(machineid_pg_compare);
PG_FUNCTION_INFO_V1(machineid_pg_evidence);
PG_FUNCTION_INFO_V1(machineid_pg_judge);

/* Raises the error of a failed call. */
static void raise(const char* function, int rc, const char* message) {
    /* ereport(ERROR) does not return, so the second report is reached only for codes other than
       ENOMEM, and callers can use their outputs after raise() without an else. */
    if (rc == ENOMEM) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("%s: %s", function, message)));
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("%s: %s", function, message)));
}

/* The app ID of the optional argument k: NULL when not given. */
static const char* app_of(FunctionCallInfo fcinfo, int k, size_t* len) {
    text* t;
    /* The argument count tells the short SQL form from the long one. *len is left untouched here,
       so callers start it at 0. */
    if (PG_NARGS() <= k) return NULL;
    /* The PP form may keep a short one-byte header, so size and data must be read with the _ANY
       macros. The bytes have no terminating NUL; the length has to travel with them. */
    t = PG_GETARG_TEXT_PP(k);
    *len = VARSIZE_ANY_EXHDR(t);
    return VARDATA_ANY(t);
}

Datum machineid_pg_verdict(PG_FUNCTION_ARGS) {
    text* a = PG_GETARG_TEXT_PP(0);
    text* b = PG_GETARG_TEXT_PP(1);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 2, &appn);
    const char* verdict = NULL;
    char err[512];
    const int rc = machineid_sql_verdict(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), app, appn, &verdict,
                                         err, sizeof err);
    if (rc) raise("machineid_verdict", rc, err);
    PG_RETURN_TEXT_P(cstring_to_text(verdict));
}

Datum machineid_pg_accepts(PG_FUNCTION_ARGS) {
    text* a = PG_GETARG_TEXT_PP(0);
    text* b = PG_GETARG_TEXT_PP(1);
    text* rule = PG_GETARG_TEXT_PP(2);
    size_t appn = 0;
    /* The rule takes place 2, which moves the app ID to 3. */
    const char* app = app_of(fcinfo, 3, &appn);
    int holds = 0;
    char err[512];
    const int rc = machineid_sql_accepts(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), VARDATA_ANY(rule),
                                         VARSIZE_ANY_EXHDR(rule), app, appn, &holds, err, sizeof err);
    if (rc) raise("machineid_accepts", rc, err);
    PG_RETURN_BOOL(holds != 0);
}

Datum machineid_pg_compare(PG_FUNCTION_ARGS) {
    text* a = PG_GETARG_TEXT_PP(0);
    text* b = PG_GETARG_TEXT_PP(1);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 2, &appn);
    char* json = NULL;
    char* copy;
    char err[512];
    const int rc = machineid_sql_compare(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), app, appn, &json,
                                         err, sizeof err);
    if (rc) raise("machineid_compare", rc, err);
    /* json comes from malloc, which PostgreSQL does not clean up. It is copied and freed before
       jsonb_in runs, because an error raised there would jump past a later free(). */
    copy = pstrdup(json);
    free(json);
    PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum(copy)));
}

Datum machineid_pg_evidence(PG_FUNCTION_ARGS) {
    text* line = PG_GETARG_TEXT_PP(0);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 1, &appn);
    /* Room for nine names of up to 15 characters and a NUL; items must have as many places as
       pieces. */
    char pieces[9][16];
    int count = 0;
    char err[512];
    Datum items[9];
    const int rc = machineid_sql_evidence(VARDATA_ANY(line), VARSIZE_ANY_EXHDR(line), app, appn, pieces, &count, err, sizeof err);
    if (rc) raise("machineid_evidence", rc, err);
    for (int i = 0; i < count; ++i) items[i] = PointerGetDatum(cstring_to_text(pieces[i]));
    /* Describes text elements: variable length (-1), passed by reference, int-aligned. A count of
       0 gives an empty array, not NULL. */
    PG_RETURN_ARRAYTYPE_P(construct_array(items, count, TEXTOID, -1, false, TYPALIGN_INT));
}

Datum machineid_pg_judge(PG_FUNCTION_ARGS) {
    text* a = PG_GETARG_TEXT_PP(0);
    text* b = PG_GETARG_TEXT_PP(1);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 2, &appn);
    const char* verdict = NULL;
    const char* verdict_case = NULL;
    int rank = 0, shared = 0, identity = 0;
    char err[512];
    TupleDesc desc;
    Datum values[5];
    bool nulls[5] = {false, false, false, false, false};
    const int rc = machineid_sql_judge(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), app, appn, &verdict,
                                       &verdict_case, &rank, &shared, &identity, err, sizeof err);
    if (rc) raise("machineid_judge", rc, err);
    /* Finds the row type the calling query expects; without a composite one no tuple can be
       formed. */
    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("machineid_judge: not called as returning its record")));
    /* Registers an anonymous record type, so that whoever receives the tuple can look up its
       columns. */
    desc = BlessTupleDesc(desc);
    /* The places in values and nulls follow the column order of the SQL record. */
    values[0] = PointerGetDatum(cstring_to_text(verdict));
    values[1] = PointerGetDatum(cstring_to_text(verdict_case));
    /* An empty case becomes SQL NULL; the text in values[1] is then ignored. */
    nulls[1] = verdict_case[0] == '\0';
    values[2] = Int32GetDatum(rank);
    values[3] = Int32GetDatum(shared);
    values[4] = BoolGetDatum(identity != 0);
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}
