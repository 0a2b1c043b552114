/* The PostgreSQL extension of machine ID lines (CREATE EXTENSION machineid):
 * the C functions behind machineid--*.sql. Every function is IMMUTABLE,
 * STRICT and PARALLEL SAFE; a malformed line, rule or app ID raises an
 * error with SQLSTATE 22P02 and what is wrong. */
#include "postgres.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "catalog/pg_type.h"
#include "access/htup_details.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/jsonb.h"
#include "utils/memutils.h"
#include "utils/numeric.h"

#include "sql_functions.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(machineid_pg_verdict);
PG_FUNCTION_INFO_V1(machineid_pg_accepts);
PG_FUNCTION_INFO_V1(machineid_pg_compare);
PG_FUNCTION_INFO_V1(machineid_pg_evidence);
PG_FUNCTION_INFO_V1(machineid_pg_evidence_pairs);
PG_FUNCTION_INFO_V1(machineid_pg_pieces_to_read);
PG_FUNCTION_INFO_V1(machineid_pg_judge);
PG_FUNCTION_INFO_V1(machineid_pg_row_line);
PG_FUNCTION_INFO_V1(machineid_pg_row_label);
PG_FUNCTION_INFO_V1(machineid_pg_match_step);
PG_FUNCTION_INFO_V1(machineid_pg_match_final);
PG_FUNCTION_INFO_V1(machineid_pg_reconcile_step);
PG_FUNCTION_INFO_V1(machineid_pg_reconcile_final);

/* Raises the error of a failed call. */
static void raise_failure(const char* function, int rc, const char* message) {
    if (rc == ENOMEM) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("%s: %s", function, message)));
    /* The indexed match asks for the lines of every piece. */
    if (rc == EAGAIN) ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE), errmsg("%s: %s", function, message)));
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("%s: %s", function, message)));
}

/* Whether the server asks the query to stop: a cancel, a statement
 * timeout, a shutdown. The library's long loops ask it now and then and
 * stop with ECANCELED; CHECK_FOR_INTERRUPTS() then raises the server's own
 * error, outside the library. */
static int interrupt_asked(void* arg) {
    (void)arg;
    return QueryCancelPending || ProcDiePending;
}

/* Raises the error of a failed match or reconcile: the server's own for an
 * interrupt. */
static void raise_stopped(const char* function, int rc, const char* message) {
    if (rc == ECANCELED) {
        CHECK_FOR_INTERRUPTS();
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED), errmsg("%s: canceling statement", function)));
    }
    raise_failure(function, rc, message);
}

/* The optional chance bound: the last argument, when there are more than
 * `fixed` and it is a double precision; 0 (the default) otherwise. A NULL
 * bound is the default too. */
static double bound_of(FunctionCallInfo fcinfo, int fixed) {
    const int k = PG_NARGS() - 1;
    double bound;
    if (k < fixed || get_fn_expr_argtype(fcinfo->flinfo, k) != FLOAT8OID || PG_ARGISNULL(k)) return 0;
    bound = PG_GETARG_FLOAT8(k);
    if (!(bound > 0 && bound < 1))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("the chance bound %g is not strictly between 0 and 1", bound)));
    return bound;
}

/* Whether argument k is an app ID (text), not the chance bound. */
static bool is_app(FunctionCallInfo fcinfo, int k) {
    return PG_NARGS() > k && get_fn_expr_argtype(fcinfo->flinfo, k) != FLOAT8OID;
}

/* The app ID of the optional argument k: NULL when not given. */
static const char* app_of(FunctionCallInfo fcinfo, int k, size_t* len) {
    text* t;
    if (PG_NARGS() <= k) return NULL;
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
    if (rc) raise_failure("machineid_verdict", rc, err);
    PG_RETURN_TEXT_P(cstring_to_text(verdict));
}

Datum machineid_pg_accepts(PG_FUNCTION_ARGS) {
    text* a = PG_GETARG_TEXT_PP(0);
    text* b = PG_GETARG_TEXT_PP(1);
    text* rule = PG_GETARG_TEXT_PP(2);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 3, &appn);
    int holds = 0;
    char err[512];
    const int rc = machineid_sql_accepts(VARDATA_ANY(a), VARSIZE_ANY_EXHDR(a), VARDATA_ANY(b), VARSIZE_ANY_EXHDR(b), VARDATA_ANY(rule),
                                         VARSIZE_ANY_EXHDR(rule), app, appn, &holds, err, sizeof err);
    if (rc) raise_failure("machineid_accepts", rc, err);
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
    if (rc) raise_failure("machineid_compare", rc, err);
    copy = pstrdup(json);
    free(json);
    PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum(copy)));
}

/* A text[] of n names. */
static Datum names_array(const char* names, size_t stride, int n) {
    Datum items[36];
    for (int i = 0; i < n; ++i) items[i] = PointerGetDatum(cstring_to_text(names + (size_t)i * stride));
    PG_RETURN_ARRAYTYPE_P(construct_array(items, n, TEXTOID, -1, false, TYPALIGN_INT));
}

Datum machineid_pg_evidence(PG_FUNCTION_ARGS) {
    text* line = PG_GETARG_TEXT_PP(0);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 1, &appn);
    struct machineid_line_evidence ev;
    char err[512];
    const int rc = machineid_sql_evidence(VARDATA_ANY(line), VARSIZE_ANY_EXHDR(line), app, appn, &ev, err, sizeof err);
    if (rc) raise_failure("machineid_evidence", rc, err);
    return names_array(ev.pieces[0], sizeof ev.pieces[0], ev.count);
}

Datum machineid_pg_evidence_pairs(PG_FUNCTION_ARGS) {
    text* line = PG_GETARG_TEXT_PP(0);
    size_t appn = 0;
    const char* app = app_of(fcinfo, 1, &appn);
    struct machineid_sql_pairs pairs;
    char err[512];
    const int rc = machineid_sql_evidence_pairs(VARDATA_ANY(line), VARSIZE_ANY_EXHDR(line), app, appn, &pairs, err, sizeof err);
    if (rc) raise_failure("machineid_evidence_pairs", rc, err);
    return names_array(pairs.names[0], sizeof pairs.names[0], pairs.count);
}

/* The counts of a bigint[] (no NULL among them), in palloc'd memory; *n
 * of them. */
static long long* counts_of(const char* function, ArrayType* a, size_t* n) {
    Datum* items;
    bool* nulls;
    int count;
    long long* out;
    deconstruct_array(a, INT8OID, 8, FLOAT8PASSBYVAL, TYPALIGN_DOUBLE, &items, &nulls, &count);
    out = palloc((count + 1) * sizeof *out);
    for (int i = 0; i < count; ++i) {
        if (nulls[i])
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("%s: the count of rows of piece %d is NULL", function, i + 1)));
        out[i] = DatumGetInt64(items[i]);
    }
    *n = (size_t)count;
    return out;
}

/* machineid_pieces_to_read(presented, piece_rows, stored_lines
 * [, identity_pieces, adapter_pieces], pair_lines [, app_id]
 * [, chance_bound]): the names of the pieces whose stored lines the indexed
 * match reads. */
Datum machineid_pg_pieces_to_read(PG_FUNCTION_ARGS) {
    text* line = PG_GETARG_TEXT_PP(0);
    size_t pieces = 0, appn = 0;
    long long* rows = counts_of("machineid_pieces_to_read", PG_GETARG_ARRAYTYPE_P(1), &pieces);
    /* The store's counts of pieces come before the pair lines when given. */
    const bool kinds = get_fn_expr_argtype(fcinfo->flinfo, 3) == INT8OID;
    const int pairs_at = kinds ? 5 : 3;
    const char* app = is_app(fcinfo, pairs_at + 1) ? app_of(fcinfo, pairs_at + 1, &appn) : NULL;
    struct machineid_match_options options = machineid_sql_options(bound_of(fcinfo, pairs_at + 1), NULL);
    struct machineid_line_evidence ev;
    char err[512];
    Datum* items;
    bool* nulls;
    int count;
    const char** pairs;
    size_t* lens;
    int rc;
    if (kinds) {
        if (PG_GETARG_INT64(3) < 0 || PG_GETARG_INT64(4) < 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("machineid_pieces_to_read: the store's counts of identity and adapter pieces must not be negative")));
        options.identity_pieces = (size_t)PG_GETARG_INT64(3);
        options.adapter_pieces = (size_t)PG_GETARG_INT64(4);
    }
    deconstruct_array(PG_GETARG_ARRAYTYPE_P(pairs_at), TEXTOID, -1, false, TYPALIGN_INT, &items, &nulls, &count);
    pairs = palloc((count + 1) * sizeof *pairs);
    lens = palloc((count + 1) * sizeof *lens);
    for (int i = 0; i < count; ++i) {
        text* pair;
        if (nulls[i])
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("machineid_pieces_to_read: stored line %d is NULL", i + 1)));
        pair = DatumGetTextPP(items[i]);
        pairs[i] = VARDATA_ANY(pair);
        lens[i] = VARSIZE_ANY_EXHDR(pair);
    }
    rc = machineid_sql_pieces_to_read(VARDATA_ANY(line), VARSIZE_ANY_EXHDR(line), rows, pieces, pairs, lens, (size_t)count,
                                      PG_GETARG_INT64(2), app, appn, &options, &ev, err, sizeof err);
    if (rc) raise_failure("machineid_pieces_to_read", rc, err);
    return names_array(ev.pieces[0], sizeof ev.pieces[0], ev.count);
}

/* A row of a store file as the inspector reads it: its line or its label,
 * NULL for none; a malformed row or line is an error naming its number. */
static Datum row_part(FunctionCallInfo fcinfo, bool label) {
    text* row = PG_GETARG_TEXT_PP(0);
    size_t line_at = 0, line_len = 0, label_at = 0, label_len = 0;
    char err[512];
    const int rc = machineid_sql_row(VARDATA_ANY(row), VARSIZE_ANY_EXHDR(row), PG_GETARG_INT64(1), &line_at, &line_len, &label_at,
                                     &label_len, err, sizeof err);
    if (rc) raise_failure(label ? "machineid_row_label" : "machineid_row_line", rc, err);
    if ((label ? label_len : line_len) == 0) PG_RETURN_NULL();
    PG_RETURN_TEXT_P(cstring_to_text_with_len(VARDATA_ANY(row) + (label ? label_at : line_at), (int)(label ? label_len : line_len)));
}

Datum machineid_pg_row_line(PG_FUNCTION_ARGS) { return row_part(fcinfo, false); }

Datum machineid_pg_row_label(PG_FUNCTION_ARGS) { return row_part(fcinfo, true); }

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
    if (rc) raise_failure("machineid_judge", rc, err);
    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("machineid_judge: not called as returning its record")));
    desc = BlessTupleDesc(desc);
    values[0] = PointerGetDatum(cstring_to_text(verdict));
    values[1] = PointerGetDatum(cstring_to_text(verdict_case));
    nulls[1] = verdict_case[0] == '\0';
    values[2] = Int32GetDatum(rank);
    values[3] = Int32GetDatum(shared);
    values[4] = BoolGetDatum(identity != 0);
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

/* The match's candidates as jsonb, built from the library's values: the
 * first MACHINEID_SQL_LISTED_CANDIDATES, each {"id", "verdict", "case",
 * "supports", "pieces_shared", "identity_shared", "family", "chance",
 * "explained_by_chance"}, the chance written as the other front ends
 * write it (ten significant digits). */
static void push_key(JsonbParseState** st, const char* key) {
    JsonbValue v;
    v.type = jbvString;
    v.val.string.val = (char*)key;
    v.val.string.len = (int)strlen(key);
    pushJsonbValue(st, WJB_KEY, &v);
}

static void push_value(JsonbParseState** st, const char* key, JsonbValue* v) {
    push_key(st, key);
    pushJsonbValue(st, WJB_VALUE, v);
}

static void push_string(JsonbParseState** st, const char* key, const char* text) {
    JsonbValue v;
    if (!text || !*text) {
        v.type = jbvNull;
    } else {
        v.type = jbvString;
        v.val.string.val = (char*)text;
        v.val.string.len = (int)strlen(text);
    }
    push_value(st, key, &v);
}

static void push_number(JsonbParseState** st, const char* key, const char* digits) {
    JsonbValue v;
    v.type = jbvNumeric;
    v.val.numeric = DatumGetNumeric(DirectFunctionCall3(numeric_in, CStringGetDatum(digits), ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
    push_value(st, key, &v);
}

static void push_bool(JsonbParseState** st, const char* key, bool b) {
    JsonbValue v;
    v.type = jbvBool;
    v.val.boolean = b;
    push_value(st, key, &v);
}

static Datum candidates_jsonb(const struct machineid_match_candidate* ranked, size_t count) {
    JsonbParseState* st = NULL;
    JsonbValue* done;
    char digits[64];
    pushJsonbValue(&st, WJB_BEGIN_ARRAY, NULL);
    for (size_t i = 0; i < count && i < MACHINEID_SQL_LISTED_CANDIDATES; ++i) {
        const struct machineid_match_candidate* c = &ranked[i];
        pushJsonbValue(&st, WJB_BEGIN_OBJECT, NULL);
        snprintf(digits, sizeof digits, "%lld", c->tag);
        push_number(&st, "id", digits);
        push_string(&st, "verdict", machineid_sql_verdict_name(c->verdict));
        push_string(&st, "case", machineid_sql_case_name(c->verdict_case));
        push_string(&st, "supports", c->supports == MACHINEID_NEW ? NULL : machineid_sql_outcome_name(c->supports));
        snprintf(digits, sizeof digits, "%d", c->pieces_shared);
        push_number(&st, "pieces_shared", digits);
        push_bool(&st, "identity_shared", c->identity_shared != 0);
        snprintf(digits, sizeof digits, "%zu", c->family);
        push_number(&st, "family", digits);
        snprintf(digits, sizeof digits, "%.10g", c->chance);
        push_number(&st, "chance", digits);
        push_bool(&st, "explained_by_chance", c->explained_by_chance != 0);
        pushJsonbValue(&st, WJB_END_OBJECT, NULL);
    }
    done = pushJsonbValue(&st, WJB_END_ARRAY, NULL);
    return JsonbPGetDatum(JsonbValueToJsonb(done));
}

/* The state of the machineid_match aggregate: the presented line, the
 * store's size and app ID from the first row, and each candidate row's id
 * and line, in the aggregate's memory. */
typedef struct {
    char* presented;
    size_t presented_len;
    char* app;
    size_t app_len;
    long long stored_lines;
    long long identity_pieces, adapter_pieces; /* the store's, 0 when not given */
    double chance_bound;
    bool null_presented;
    long long* piece_rows; /* the indexed match's counts, NULL for the full match */
    size_t pieces;
    size_t count, capacity;
    char** lines;
    long long* ids;
} match_state;

static char* copy_text(text* t, size_t* len) {
    const size_t n = VARSIZE_ANY_EXHDR(t);
    char* c = palloc(n + 1);
    memcpy(c, VARDATA_ANY(t), n);
    c[n] = '\0';
    if (len) *len = n;
    return c;
}

/* machineid_match(id, stored, presented, stored_lines [, identity_pieces,
 * adapter_pieces] [, piece_rows] [, app_id] [, chance_bound]): a row with a
 * NULL id or stored line is left out, as aggregates leave NULLs out; a NULL
 * presented line makes the result NULL. The store's counts of identity and
 * adapter pieces (NULL for unknown) weigh each piece's expected holders.
 * With piece_rows (a bigint[]; NULL is none, as for a line without
 * evidence), the indexed match. */
Datum machineid_pg_match_step(PG_FUNCTION_ARGS) {
    MemoryContext aggcontext, old;
    match_state* st;
    int fixed = 5;
    if (!AggCheckCallContext(fcinfo, &aggcontext))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("machineid_match: called other than as an aggregate")));
    old = MemoryContextSwitchTo(aggcontext);
    if (PG_ARGISNULL(0)) {
        st = palloc0(sizeof *st);
        if (PG_ARGISNULL(3)) {
            st->null_presented = true;
        } else {
            st->presented = copy_text(PG_GETARG_TEXT_PP(3), &st->presented_len);
        }
        st->stored_lines = PG_ARGISNULL(4) ? 0 : PG_GETARG_INT64(4);
        if (PG_NARGS() > 6 && get_fn_expr_argtype(fcinfo->flinfo, 5) == INT8OID) {
            fixed = 7;
            st->identity_pieces = PG_ARGISNULL(5) ? 0 : PG_GETARG_INT64(5);
            st->adapter_pieces = PG_ARGISNULL(6) ? 0 : PG_GETARG_INT64(6);
            if (st->identity_pieces < 0 || st->adapter_pieces < 0)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("machineid_match: the store's counts of identity and adapter pieces must not be negative")));
        }
        if (PG_NARGS() > fixed && get_fn_expr_argtype(fcinfo->flinfo, fixed) == INT8ARRAYOID) {
            st->piece_rows = PG_ARGISNULL(fixed) ? palloc(sizeof(long long))
                                                 : counts_of("machineid_match", PG_GETARG_ARRAYTYPE_P(fixed), &st->pieces);
            ++fixed;
        }
        st->chance_bound = bound_of(fcinfo, fixed);
        if (is_app(fcinfo, fixed)) {
            if (PG_ARGISNULL(fixed)) {
                st->null_presented = true;
            } else {
                st->app = copy_text(PG_GETARG_TEXT_PP(fixed), &st->app_len);
            }
        }
    } else {
        st = (match_state*)PG_GETARG_POINTER(0);
    }
    if (!PG_ARGISNULL(1) && !PG_ARGISNULL(2) && !st->null_presented) {
        if (st->count == st->capacity) {
            st->capacity = st->capacity ? 2 * st->capacity : 16;
            st->lines = st->lines ? repalloc(st->lines, st->capacity * sizeof(char*)) : palloc(st->capacity * sizeof(char*));
            st->ids = st->ids ? repalloc(st->ids, st->capacity * sizeof(long long)) : palloc(st->capacity * sizeof(long long));
        }
        st->ids[st->count] = PG_GETARG_INT64(1);
        st->lines[st->count] = copy_text(PG_GETARG_TEXT_PP(2), NULL);
        ++st->count;
    }
    MemoryContextSwitchTo(old);
    PG_RETURN_POINTER(st);
}

/* The outcome as machineid_match_result: (outcome, hosts, possibly,
 * possible_host, chance, judged, candidates). Over no rows: 'new'. */
Datum machineid_pg_match_final(PG_FUNCTION_ARGS) {
    match_state* st = PG_ARGISNULL(0) ? NULL : (match_state*)PG_GETARG_POINTER(0);
    struct machineid_match m;
    struct machineid_match_candidate* found = NULL;
    struct machineid_match_candidate* ranked;
    char err[512];
    TupleDesc desc;
    Datum values[7];
    bool nulls[7] = {false, false, false, false, false, false, false};
    Datum* hosts;
    struct machineid_match_options options;
    int rc;
    if (st && st->null_presented) PG_RETURN_NULL();
    if (get_call_result_type(fcinfo, NULL, &desc) != TYPEFUNC_COMPOSITE)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("machineid_match: not called as returning its record")));
    desc = BlessTupleDesc(desc);
    if (!st) {
        values[0] = PointerGetDatum(cstring_to_text("new"));
        values[1] = PointerGetDatum(construct_empty_array(INT8OID));
        nulls[2] = nulls[3] = nulls[4] = true;
        values[5] = Int32GetDatum(0);
        values[6] = DirectFunctionCall1(jsonb_in, CStringGetDatum("[]"));
        PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
    }
    options = machineid_sql_options(st->chance_bound, interrupt_asked);
    options.identity_pieces = (size_t)st->identity_pieces;
    options.adapter_pieces = (size_t)st->adapter_pieces;
    rc = machineid_sql_match(st->presented, st->presented_len, (const char* const*)st->lines, NULL, st->ids, st->count, st->piece_rows,
                             st->pieces, st->stored_lines, st->app, st->app_len, &options, &m, &found, NULL, err, sizeof err);
    if (rc) raise_stopped("machineid_match", rc, err);
    /* The library's buffer freed before anything here can raise an error. */
    ranked = palloc_extended((m.written + 1) * sizeof *ranked, MCXT_ALLOC_NO_OOM);
    if (ranked) memcpy(ranked, found, m.written * sizeof *ranked);
    free(found);
    if (!ranked) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("machineid_match: out of memory")));
    hosts = palloc((m.deciding + 1) * sizeof(Datum));
    for (size_t i = 0; i < m.deciding; ++i) hosts[i] = Int64GetDatum(ranked[i].tag);
    values[0] = PointerGetDatum(cstring_to_text(machineid_sql_outcome_name(m.outcome)));
    values[1] = PointerGetDatum(construct_array(hosts, (int)m.deciding, INT8OID, 8, FLOAT8PASSBYVAL, TYPALIGN_DOUBLE));
    nulls[2] = nulls[3] = m.possibly == MACHINEID_NEW;
    if (!nulls[2]) {
        values[2] = PointerGetDatum(cstring_to_text(machineid_sql_outcome_name(m.possibly)));
        values[3] = Int64GetDatum(ranked[0].tag);
    }
    nulls[4] = m.written == 0;
    if (!nulls[4]) values[4] = Float8GetDatum(ranked[0].chance);
    values[5] = Int32GetDatum((int)m.candidates);
    values[6] = candidates_jsonb(ranked, m.written);
    PG_RETURN_DATUM(HeapTupleGetDatum(heap_form_tuple(desc, values, nulls)));
}

/* The machineid_reconcile aggregate's state: the rows so far, indexed in
 * the library's memory, which is freed with the aggregate's context, even
 * when the query ends in an error. */
typedef struct {
    struct machineid_sql_reconcile* rows;
    double chance_bound;
    bool null_app;
    MemoryContextCallback freed;
} reconcile_state;

static void reconcile_free(void* arg) {
    reconcile_state* st = (reconcile_state*)arg;
    machineid_sql_reconcile_free(st->rows);
    st->rows = NULL;
}

/* machineid_reconcile(id, line [, app_id] [, chance_bound]): rows with a
 * NULL id or line are
 * left out; a NULL app ID makes the result NULL. */
Datum machineid_pg_reconcile_step(PG_FUNCTION_ARGS) {
    MemoryContext aggcontext;
    reconcile_state* st;
    char err[512];
    int rc;
    if (!AggCheckCallContext(fcinfo, &aggcontext))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("machineid_reconcile: called other than as an aggregate")));
    if (PG_ARGISNULL(0)) {
        size_t appn = 0;
        const char* app = NULL;
        st = MemoryContextAllocZero(aggcontext, sizeof *st);
        st->chance_bound = bound_of(fcinfo, 3);
        if (is_app(fcinfo, 3)) {
            if (PG_ARGISNULL(3)) {
                st->null_app = true;
                PG_RETURN_POINTER(st);
            }
            app = app_of(fcinfo, 3, &appn);
        }
        rc = machineid_sql_reconcile_new(app, appn, &st->rows, err, sizeof err);
        if (rc) raise_failure("machineid_reconcile", rc, err);
        st->freed.func = reconcile_free;
        st->freed.arg = st;
        MemoryContextRegisterResetCallback(aggcontext, &st->freed);
    } else {
        st = (reconcile_state*)PG_GETARG_POINTER(0);
    }
    if (!st->null_app && !PG_ARGISNULL(1) && !PG_ARGISNULL(2)) {
        text* line = PG_GETARG_TEXT_PP(2);
        rc = machineid_sql_reconcile_add(st->rows, PG_GETARG_INT64(1), VARDATA_ANY(line), VARSIZE_ANY_EXHDR(line), err, sizeof err);
        if (rc) raise_failure("machineid_reconcile", rc, err);
    }
    PG_RETURN_POINTER(st);
}

/* An id, or null where it does not stand. */
static void push_id(JsonbParseState** st, const char* key, long long id, int stands) {
    char digits[32];
    if (!stands) {
        push_string(st, key, NULL);
        return;
    }
    snprintf(digits, sizeof digits, "%lld", id);
    push_number(st, key, digits);
}

static void push_chance(JsonbParseState** st, const char* key, double chance) {
    char digits[64];
    snprintf(digits, sizeof digits, "%.10g", chance);
    push_number(st, key, digits);
}

/* The rows that are part of something, as jsonb built from the library's
 * values (sql_functions.h); over no rows, an empty array. */
Datum machineid_pg_reconcile_final(PG_FUNCTION_ARGS) {
    reconcile_state* st = PG_ARGISNULL(0) ? NULL : (reconcile_state*)PG_GETARG_POINTER(0);
    struct machineid_sql_reconciled_row* found = NULL;
    struct machineid_sql_reconciled_row* rows;
    size_t count = 0;
    char err[512];
    struct machineid_match_options options;
    JsonbParseState* state = NULL;
    JsonbValue* done;
    int rc;
    if (st && st->null_app) PG_RETURN_NULL();
    if (!st) PG_RETURN_DATUM(DirectFunctionCall1(jsonb_in, CStringGetDatum("[]")));
    options = machineid_sql_options(st->chance_bound, interrupt_asked);
    rc = machineid_sql_reconcile_rows(st->rows, &options, &found, &count, err, sizeof err);
    if (rc) raise_stopped("machineid_reconcile", rc, err);
    /* The library's buffer freed before anything here can raise an error. */
    rows = palloc_extended((count + 1) * sizeof *rows, MCXT_ALLOC_NO_OOM);
    if (rows) memcpy(rows, found, count * sizeof *rows);
    free(found);
    if (!rows) ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("machineid_reconcile: out of memory")));
    pushJsonbValue(&state, WJB_BEGIN_ARRAY, NULL);
    for (size_t i = 0; i < count; ++i) {
        const struct machineid_sql_reconciled_row* r = &rows[i];
        if ((i & 0xFFFF) == 0) CHECK_FOR_INTERRUPTS();
        pushJsonbValue(&state, WJB_BEGIN_OBJECT, NULL);
        push_id(&state, "id", r->id, 1);
        push_id(&state, "host", r->host, 1);
        push_id(&state, "duplicate_of", r->duplicate_of, r->has_duplicate_of);
        push_id(&state, "clone_family", r->clone_family, r->has_clone_family);
        push_id(&state, "reimage_family", r->reimage_family, r->has_reimage_family);
        push_chance(&state, "host_chance", r->host_chance);
        push_chance(&state, "clone_chance", r->clone_chance);
        push_chance(&state, "reimage_chance", r->reimage_chance);
        pushJsonbValue(&state, WJB_END_OBJECT, NULL);
    }
    done = pushJsonbValue(&state, WJB_END_ARRAY, NULL);
    PG_RETURN_DATUM(JsonbPGetDatum(JsonbValueToJsonb(done)));
}
