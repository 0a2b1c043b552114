/* The SQL functions of the SQLite and PostgreSQL extensions, once for both,
 * as plain C calls: texts come as pointer and length (an SQL text may hold
 * bytes of 0), an app ID of NULL is none, and every failure is an errno
 * value with its message in err (EINVAL: a malformed line, rule or app ID;
 * ENOMEM: memory ran out). No exception leaves them. */
#ifndef MACHINEID_SQL_FUNCTIONS_H
#define MACHINEID_SQL_FUNCTIONS_H

#include <stddef.h>

#include "machineid/machineid_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The comparison's verdict of b against a stored line a: "same-host",
 * "different-host" or "uncertain" (a static text). */
int machineid_sql_verdict(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                          const char** verdict, char* err, size_t err_size);

/* Whether the acceptance rule ("identity", "identity+N", "N") holds. */
int machineid_sql_accepts(const char* a, size_t a_len, const char* b, size_t b_len, const char* rule, size_t rule_len,
                          const char* app_id, size_t app_id_len, int* holds, char* err, size_t err_size);

/* The comparison as the inspector's JSON, on one line, in *json, which the
 * caller frees with free(). */
int machineid_sql_compare(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                          char** json, char* err, size_t err_size);

/* What a match needs of a candidate, cheaply: the verdict and its case
 * ("" for none) as static texts, the candidate's rank (0 the same host, 1 a
 * clone or a re-image, 2 the rest), the pieces shared and whether group 0
 * is shared. */
int machineid_sql_judge(const char* a, size_t a_len, const char* b, size_t b_len, const char* app_id, size_t app_id_len,
                        const char** verdict, const char** verdict_case, int* rank, int* pieces_shared, int* identity_shared,
                        char* err, size_t err_size);

/* The evidence of a line as machineid_evidence() gives it: out->count
 * names of its pieces ("identity:6eWH", "adapter:W2iu"), group 0 first;
 * none for a line whose empty texts cannot be known (an app line whose app
 * ID is not given). */
int machineid_sql_evidence(const char* line, size_t line_len, const char* app_id, size_t app_id_len,
                           struct machineid_line_evidence* out, char* err, size_t err_size);

/* The options of an SQL call: its chance bound (0 for the default) and the
 * host's interrupt (NULL for none). */
/* A row of a store file, as the loaders split it: the row's text (len
 * bytes, without its line feed) and its number in the file, from 1. 0 with
 * the places of its line and label (line_len 0 for a blank row or a
 * comment), or EINVAL with "row N: what is wrong" for a malformed row or
 * line. */
int machineid_sql_row(const char* row, size_t len, long long number, size_t* line_at, size_t* line_len, size_t* label_at,
                      size_t* label_len, char* err, size_t err_size);

struct machineid_match_options machineid_sql_options(double chance_bound, int (*interrupted)(void* arg));

/* options (or NULL for the defaults) give the chance bound (0 for the
 * default) and an interrupt, as machineid_match_options do: a bound outside
 * (0, 1) is EINVAL, an interrupt that said to stop ECANCELED. */

/* The match of a presented line over the candidates a query found (the
 * stored lines with their ids), among stored_lines stored lines in all
 * (taken as at least the candidates), through machineid_match_indexed:
 * its outcome in *out, the ranked candidates in *candidates
 * (out->written of them: the first MACHINEID_SQL_LISTED_CANDIDATES in full, with
 * the deciding ones), and the whole as JSON text in *json:
 * {"outcome", "hosts" (the deciding ids), "possibly", "possible_host",
 * "chance" (the first candidate's), "stored_lines", "judged",
 * "candidates": [{"id", "verdict", "case", "supports", "pieces_shared",
 * "identity_shared", "family", "chance", "explained_by_chance"}]}, as
 * doc/schema/machineid-sql-match.schema.json has it; json NULL when the
 * caller builds its own result from *out and the candidates. The
 * caller frees *candidates and *json with free(). line_lens, when not
 * NULL, gives each stored line's length: a line that holds a byte of 0 is
 * refused, naming its id, as the reconcile refuses it. With piece_rows
 * (pieces of them, the stored rows that hold each piece of the presented
 * line, in the order of machineid_evidence()), the indexed match: the
 * lines are every stored line that shares two pieces or more with the
 * presented line and those of the pieces machineid_sql_pieces_to_read()
 * named; without (NULL), every stored line that shares a piece. */
int machineid_sql_match(const char* presented, size_t presented_len, const char* const* lines, const size_t* line_lens,
                        const long long* ids, size_t count, const long long* piece_rows, size_t pieces,
                        long long stored_lines, const char* app_id, size_t app_id_len, const struct machineid_match_options* options,
                        struct machineid_match* out,
                        struct machineid_match_candidate** candidates, char** json, char* err, size_t err_size);

/* The JSON of a match over no stored lines, as machineid_sql_match()
 * writes it; the caller frees *json with free(). */
int machineid_sql_empty_match_json(char** json, char* err, size_t err_size);

/* The pairs of a line's pieces, for a GIN index that finds the stored
 * lines that share two pieces or more with a presented line: out->count
 * names "NAME+NAME" (the two piece names of machineid_evidence(), the
 * smaller first), each pair once, in the order of the pieces. */
struct machineid_sql_pairs {
    int count;
    char names[36][34];
};
int machineid_sql_evidence_pairs(const char* line, size_t line_len, const char* app_id, size_t app_id_len, struct machineid_sql_pairs* out,
                                 char* err, size_t err_size);

/* The names of the presented line's pieces whose stored lines the indexed
 * match must read (out->count of them, in out->pieces), from the stored
 * rows that hold each piece (a count a piece) and the stored lines that
 * share two pieces or more with it (pair_lines, each pair_lens long). A
 * negative count is EINVAL. */
int machineid_sql_pieces_to_read(const char* presented, size_t presented_len, const long long* piece_rows, size_t pieces,
                                 const char* const* pair_lines, const size_t* pair_lens, size_t pair_count, long long stored_lines,
                                 const char* app_id, size_t app_id_len,
                                 const struct machineid_match_options* options, struct machineid_line_evidence* out, char* err,
                                 size_t err_size);

/* The hosts a table holds: the rows added one by one (an aggregate's
 * steps), each with its id, then reconciled in one pass. A malformed line
 * is an error that names its id. */
struct machineid_sql_reconcile;
int machineid_sql_reconcile_new(const char* app_id, size_t app_id_len, struct machineid_sql_reconcile** out, char* err,
                                size_t err_size);
int machineid_sql_reconcile_add(struct machineid_sql_reconcile* r, long long id, const char* line, size_t line_len, char* err,
                                size_t err_size);
/* As JSON text in *json, which the caller frees with free(): an array of
 * the rows that are part of something, in the order added, each
 * {"id", "host" (the first id of its host), "duplicate_of" (the first id
 * of the same text, or null), "clone_family" and "reimage_family" (the
 * first id of the family's first host, or null for none), "host_chance",
 * "clone_chance", "reimage_chance"}; a row of its own host, in no family
 * and no duplicate, is left out. */
/* The same as values: count rows in *rows, which the caller frees with
 * free(); duplicate_of, clone_family and reimage_family stand only where
 * their has_ flag is set (null in the JSON otherwise). */
struct machineid_sql_reconciled_row {
    long long id, host, duplicate_of, clone_family, reimage_family;
    int has_duplicate_of, has_clone_family, has_reimage_family;
    double host_chance, clone_chance, reimage_chance;
};
int machineid_sql_reconcile_rows(const struct machineid_sql_reconcile* r, const struct machineid_match_options* options,
                                 struct machineid_sql_reconciled_row** rows, size_t* count, char* err, size_t err_size);
int machineid_sql_reconcile_json(const struct machineid_sql_reconcile* r, const struct machineid_match_options* options, char** json,
                                 char* err, size_t err_size);
void machineid_sql_reconcile_free(struct machineid_sql_reconcile* r);

/* The name of an outcome, MACHINEID_KNOWN ...: "known", "ambiguous",
 * "clone-of", "re-image-of", "new". */
const char* machineid_sql_outcome_name(int outcome);

/* The names of a verdict ("same-host", ...) and of its case ("" for none),
 * as the JSON gives them; and how many candidates the match's JSON lists. */
const char* machineid_sql_verdict_name(int verdict);
const char* machineid_sql_case_name(int verdict_case);
#define MACHINEID_SQL_LISTED_CANDIDATES 20

#ifdef __cplusplus
}
#endif

#endif
