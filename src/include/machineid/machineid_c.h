/* The machine ID for C and other languages, from libmachineid.so.1.
 *
 * Each function writes a line of 49 characters and its terminating NUL into
 * out (MACHINEID_LINE_SIZE bytes) and returns 0, or returns an errno value
 * and leaves out as it was:
 *   EINVAL   a null out, or an empty, null or malformed application ID
 *            (text that looks like a 128-bit ID but is not exactly one);
 *   ENOMEM   memory ran out;
 *   EMFILE, ENFILE, ENOBUFS, EIO
 *            a source of the line failed for the moment (no descriptor was
 *            free, the kernel was short of memory, an identity file could
 *            not be read whole); the call may succeed later.
 * An absent source (no identity file, no IPv4 socket) is not an error: the
 * line then has its defined fallback, as getmachineid prints it. */
#ifndef MACHINEID_C_H
#define MACHINEID_C_H

#include <stddef.h>

#include "machineid_version.h"

/* The size of a line with its terminating NUL. */
#define MACHINEID_LINE_SIZE 50

#ifdef __cplusplus
extern "C" {
#endif

/* This host's machine ID line, as getmachineid prints it. */
int machineid_line(char out[MACHINEID_LINE_SIZE]);

/* This host's app-specific line for the application ID of len bytes: the
 * same shape, but lines of different application IDs cannot be linked
 * without knowing both IDs. */
int machineid_app_line(const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]);

/* The same lines of a host whose root is mounted at root (since 1.2): its
 * identity files are read below that folder, their links resolved inside
 * it, as from a container that has the host's root mounted; the interfaces
 * are those of the caller's network namespace, the host's only when it
 * shares the host's network. A root that cannot be opened gives its errno
 * value (ENOENT, ENOTDIR, EACCES). */
int machineid_line_at(const char* root, char out[MACHINEID_LINE_SIZE]);
int machineid_app_line_at(const char* root, const void* app_id, size_t len, char out[MACHINEID_LINE_SIZE]);

/* Comparing two lines (since 1.1): what became of each group, seen from its
 * own line. */
enum {
    MACHINEID_EQUAL = 0,    /* groups 0 and 1, and lines compared by position: the same text */
    MACHINEID_CHANGED = 1,  /* groups 0 and 1, and lines compared by position: another text */
    MACHINEID_EMPTY = 2,    /* an adapter slot that no record fills */
    MACHINEID_KEPT = 3,     /* the adapter stands in the same slot of the other line */
    MACHINEID_MOVED = 4,    /* the adapter stands in another slot of the other line */
    MACHINEID_ADDED = 5,    /* of the second line: an adapter the first lacks */
    MACHINEID_REMOVED = 6,  /* of the first line: an adapter the second lacks */
    MACHINEID_REMOVED_OR_PUSHED_OUT = 7 /* of the first line: missing at the end of a full second line */
};

enum { MACHINEID_SAME_HOST = 0, MACHINEID_DIFFERENT_HOST = 1, MACHINEID_UNCERTAIN = 2 };

enum {
    MACHINEID_CASE_NONE = 0,
    MACHINEID_CASE_IDENTITY_CHANGED_ADAPTERS_KEPT = 1, /* a reinstalled system, or a restored image */
    MACHINEID_CASE_IDENTITY_KEPT_ADAPTERS_CHANGED = 2, /* a cloned image on new hardware, or adapters replaced */
    MACHINEID_CASE_NOT_COMPARABLE = 3,                 /* lines of different kinds share no group */
    /* since 1.2 */
    MACHINEID_CASE_IDENTIFIES_NOTHING = 4,             /* the first line has no evidence */
    MACHINEID_CASE_APP_ID_NEEDED = 5,                  /* app lines of an app ID not given */
    MACHINEID_CASE_NO_IDENTITY_ADAPTERS_KEPT = 6       /* adapters kept, but neither line has an identity */
};

/* The findings of machineid_compare. The caller sets size to
 * sizeof(struct machineid_comparison) before the call; a later version
 * may add fields at the end and fills only as many bytes as size says. */
struct machineid_comparison {
    size_t size;
    int verdict;           /* MACHINEID_SAME_HOST, ... */
    int verdict_case;      /* MACHINEID_CASE_... */
    int equal;             /* every group the same */
    int by_position;       /* app lines of an app ID not given: compared by position only */
    int identity_equal;    /* group 0 has the same text on both lines */
    int adapters_in_first; /* adapter pieces of evidence of the first line (since 1.2; before, distinct adapter groups) */
    int adapters_present;  /* of those, how many the second line has */
    int classes[2][10];    /* [0]: the first line's groups, [1]: the second's; MACHINEID_KEPT, ... */
    int places[2][10];     /* each group's index in the other line, or -1 */
    /* since 1.2: the evidence, the groups that stand for a source */
    int evidence_known;    /* 0 for app lines of an app ID not given: nothing below can be told */
    int identity_shared;   /* group 0 is evidence on both lines and equal */
    int pieces[2];         /* each line's pieces of evidence: group 0 when it is evidence, and each distinct adapter group that is */
    int pieces_shared;     /* of the first line's pieces, how many the second has */
    int evidence[2][10];   /* 1 where a group stands for a source */
    int shared[2][10];     /* 1 where a group is a piece of evidence the other line has too */
};

/* Compares two NUL-terminated lines; an app ID (app_id_len bytes, or none
 * when app_id_len is 0) tells the empty slots of that application's lines.
 * The verdict and the rules count evidence only: a group that stands for no
 * source never makes two hosts the same. Returns 0, or EINVAL for a
 * malformed line or app ID (text that looks like a 128-bit ID but is not
 * one), a null pointer or a size too small, with nothing written; ENOMEM
 * when memory ran out. */
int machineid_compare(const char* first, const char* second, const void* app_id, size_t app_id_len,
                      struct machineid_comparison* out);

/* Whether the acceptance rule holds for two lines: rule is "identity",
 * "identity+N" or "N", as getmachineid-inspect --accept takes it. Stores 1
 * or 0 through holds and returns 0, or returns EINVAL for a malformed line
 * or rule, with nothing written; ENOMEM when memory ran out. */
int machineid_accepts(const char* first, const char* second, const void* app_id, size_t app_id_len, const char* rule,
                      int* holds);

/* The evidence of a line (since 1.2): the groups that stand for a source.
 * The caller sets size to sizeof(struct machineid_line_evidence), as for
 * machineid_comparison. */
struct machineid_line_evidence {
    size_t size;
    int known;              /* the line's empty texts are known: a plain line, or an app line of the app ID given */
    int count;              /* pieces of evidence, 0 to 9 */
    int identifies_nothing; /* known, and no piece */
    int groups[10];         /* 1 where a group stands for a source */
    char pieces[9][16];     /* the first count pieces' names, NUL-terminated: "identity:6eWH", "adapter:W2iu",
                               group 0 first and the adapters in line order; two lines can only be of one host,
                               or one a clone or re-image of the other, when they share a name */
};

/* Fills out with the evidence of a NUL-terminated line, for an app ID as
 * machineid_compare takes it. Returns 0, or EINVAL for a malformed line or
 * app ID, a null pointer or a size too small, with nothing written; ENOMEM
 * when memory ran out. */
int machineid_evidence(const char* line, const void* app_id, size_t app_id_len, struct machineid_line_evidence* out);

/* Which stored host a line is (since 1.3): the match among stored lines,
 * each candidate weighed against chance.
 *
 * Two lines can only be of one host, or one a clone or re-image of the
 * other, when they share a piece of evidence; the candidates are the
 * stored lines that share one with the presented line. A piece of a plain
 * line stands for a 16-bit value and of an app line for 24 bits, so that
 * in a large store unrelated lines share pieces by chance: each candidate
 * carries how often chance alone gives a host never stored an outcome at
 * least as strong, of any kind, in a store of this size (each piece
 * weighed by how often hosts hold its text: an identity as the sum of a
 * random machine identity file gives it, an adapter as a uniform value),
 * and gives an outcome only when that is below 1 in 100
 * (MACHINEID_CHANCE_BOUND), so that the bound is the rate of false
 * outcomes. Otherwise the outcome is MACHINEID_NEW and the first candidate
 * is reported as what it possibly is. line_match.h tells how it is
 * reckoned. */
#define MACHINEID_CHANCE_BOUND 0.01

enum {
    MACHINEID_KNOWN = 0,       /* one stored host is the same host, however many rows it has */
    MACHINEID_AMBIGUOUS = 1,   /* several stored hosts are */
    MACHINEID_CLONE_OF = 2,    /* none is, but one kept the identity and every adapter changed */
    MACHINEID_REIMAGE_OF = 3,  /* none is, but one kept adapters and the identity changed (or neither has one) */
    MACHINEID_NEW = 4          /* none of these beyond what chance gives */
};

/* The outcome of a match. The caller sets size to sizeof(struct
 * machineid_match), as for machineid_comparison. */
struct machineid_match {
    size_t size;
    int outcome;             /* MACHINEID_KNOWN, ... */
    int identifies_nothing;  /* the presented line has no evidence: nothing can match it */
    int possibly;            /* for MACHINEID_NEW: what the first candidate would give but for chance, or MACHINEID_NEW */
    size_t stored_lines;     /* the store's size the chance is weighed for */
    size_t candidates;       /* how many candidates there are, even beyond the capacity given */
    size_t deciding;         /* how many of the first candidates decide the outcome (0 for MACHINEID_NEW) */
    /* Since 1.5: */
    size_t hosts;            /* the hosts the deciding same-host candidates are: 1 for MACHINEID_KNOWN, whose deciding
                                candidates are then every row of that host, the newest first */
    double chance_bound;     /* the bound the chance was held to */
    /* Since 1.8: */
    size_t written;          /* how many candidates were written: up to the capacity, fewer when the options' report is */
};

/* A candidate, in rank order: those that give an outcome first (the same
 * host, then clones and re-images), then the rest likewise; each by the
 * pieces shared, group 0 first among equals, then by tag. */
struct machineid_match_candidate {
    long long tag;         /* the caller's tag of the stored line */
    int verdict;           /* of the comparison, the stored line first: MACHINEID_SAME_HOST, ... */
    int verdict_case;      /* MACHINEID_CASE_... */
    int supports;          /* what it would give alone: MACHINEID_KNOWN for the same host, MACHINEID_CLONE_OF,
                              MACHINEID_REIMAGE_OF, or MACHINEID_NEW for none */
    int identity_shared;   /* group 0 is shared */
    int pieces_shared;     /* pieces of evidence shared, group 0 counting as one */
    size_t family;         /* the hosts among the candidates that share exactly these pieces, itself included:
                              lines that share other pieces among themselves count as one host */
    double chance;         /* how often chance alone gives a host never stored an outcome at least this strong */
    int explained_by_chance; /* chance is not below MACHINEID_CHANCE_BOUND: it gives no outcome */
};

/* Stored lines indexed by their pieces of evidence, for many matches: all
 * plain lines, or app lines of one app ID (app_id_len bytes, or none when
 * it is 0). machineid_store_new returns 0 and the store through *out, or
 * EINVAL for a malformed app ID, ENOMEM. A store is used by one thread at a
 * time while lines are added; matches may run in several at once. */
struct machineid_store;
int machineid_store_new(const void* app_id, size_t app_id_len, struct machineid_store** out);
void machineid_store_free(struct machineid_store* store);

/* Adds a stored line with the caller's tag (a row number, a database id);
 * EINVAL for a malformed line, which is not added; ENOMEM. */
int machineid_store_add(struct machineid_store* store, const char* line, long long tag);
size_t machineid_store_size(const struct machineid_store* store);

/* Matches a line among the store's lines: fills *out and the first
 * capacity candidates (none when capacity is 0; out->candidates says how
 * many there are). EINVAL for a malformed line, ENOMEM. */
int machineid_store_match(const struct machineid_store* store, const char* line, struct machineid_match* out,
                          struct machineid_match_candidate* candidates, size_t capacity);

/* The hosts the store holds (since 1.4): each line matched against all the
 * others as machineid_store_match matches a line, and the lines joined by
 * what the matches found. Two lines are one host when either finds the
 * other the same host with a chance below MACHINEID_CHANCE_BOUND in a
 * store of the others; hosts whose lines are clones of one another's (the
 * identity kept, every adapter changed) form a clone family, and those
 * whose lines are re-images of one another's (adapters kept, the identity
 * changed) a re-image family. A line that identifies nothing is a host of
 * its own. Each line is named by its place among those added, from 0. */
struct machineid_reconciled {
    size_t host;           /* the first line of its host */
    size_t duplicate_of;   /* the first line of the same text: itself when none is before it */
    size_t clone_family;   /* the first line of its clone family: its host's first line when it has none */
    size_t reimage_family; /* the first line of its re-image family, likewise */
    double host_chance;    /* the largest chance among the joins that made its host (0 for none) */
    double clone_chance;   /* ... its clone family */
    double reimage_chance; /* ... its re-image family */
};

/* Fills out[0 .. count) for the store's first count lines (count at most
 * machineid_store_size). 0, or EINVAL for a null store or out, or a count
 * above the store's size; ENOMEM. Its cost grows with the lines that share
 * pieces, not with the square of the lines. */
int machineid_store_reconcile(const struct machineid_store* store, struct machineid_reconciled* out, size_t count);

/* The same over candidates found elsewhere, as a database's index finds
 * them: count stored lines with their tags, among stored_lines stored lines
 * in all (taken as at least count). Lines that share no piece with the
 * presented one are left out. EINVAL for a malformed line or app ID, the
 * message naming a stored line by its tag; ENOMEM. */
int machineid_match_candidates(const char* line, const char* const* lines, const long long* tags, size_t count,
                               size_t stored_lines, const void* app_id, size_t app_id_len, struct machineid_match* out,
                               struct machineid_match_candidate* candidates, size_t capacity);

/* Options of a match or a reconcile (since 1.5). The caller sets size to
 * sizeof(struct machineid_match_options); a null pointer is the defaults. */
struct machineid_match_options {
    size_t size;
    double chance_bound;            /* 0 for MACHINEID_CHANCE_BOUND; otherwise strictly between 0 and 1 */
    int (*interrupted)(void* arg);  /* when not null, asked now and then: nonzero stops the call with ECANCELED */
    void* arg;
    size_t report; /* since 1.8: a match compares at most this many candidates in full (their rows written, the
                      deciding ones always), the rest only counted; 0 for as many as the capacity holds */
    /* Since 1.9, for machineid_match_candidates_with, machineid_pieces_to_read and machineid_match_indexed
     * (a store indexes its own): the store's identity pieces (its rows with an identity) and adapter pieces
     * (its rows' adapters), from which a piece's expected holders are weighed; 0 when unknown, when every
     * stored line is taken as having an identity and as many adapters as the presented line. */
    size_t identity_pieces;
    size_t adapter_pieces;
};

/* machineid_store_match, machineid_store_reconcile and
 * machineid_match_candidates with options (since 1.5): EINVAL also for a
 * chance bound outside (0, 1) or an options size too small; ECANCELED when
 * the interrupt said to stop, with nothing written. The reconcile's bound
 * is for the whole store: each join is held to the bound divided by the
 * lines that ask (those with evidence, each text once). */
int machineid_store_match_with(const struct machineid_store* store, const char* line, const struct machineid_match_options* options,
                               struct machineid_match* out, struct machineid_match_candidate* candidates, size_t capacity);
int machineid_store_reconcile_with(const struct machineid_store* store, const struct machineid_match_options* options,
                                   struct machineid_reconciled* out, size_t count);
int machineid_match_candidates_with(const char* line, const char* const* lines, const long long* tags, size_t count,
                                    size_t stored_lines, const void* app_id, size_t app_id_len,
                                    const struct machineid_match_options* options, struct machineid_match* out,
                                    struct machineid_match_candidate* candidates, size_t capacity);

/* The match from a database's two indexes (since 1.8), for stores so
 * large that reading every stored line that shares a piece costs too much
 * (among ten million plain lines, hundreds share each piece by chance).
 * piece_rows gives, for each piece of the presented line in the order of
 * machineid_evidence's names (pieces of them), how many stored rows hold
 * it. machineid_pieces_to_read sets bit k of *mask when the stored lines
 * that hold piece k must be read, given the stored lines that share two
 * pieces or more with the presented line (pair_lines, pair_count of them:
 * an index of pairs of pieces finds them). machineid_match_indexed then matches over every stored
 * line that shares two pieces or more with those of the pieces named: its
 * outcome and deciding rows are those machineid_match_candidates_with
 * gives over every stored line that shares a piece (with the store's size
 * taken alike), and its candidates those given; EAGAIN when the lines of
 * a piece left unread (a family's piece that a candidate holds, which
 * machineid_pieces_to_read does not name) could change what it decides,
 * and the caller then gives the lines of every piece. EINVAL for a
 * malformed line, app ID or options, piece counts that are not one a piece, or
 * stored lines that disagree with the counts (more rows holding a piece
 * than counted, or fewer of a piece that had to be read). */
int machineid_pieces_to_read(const char* line, const size_t* piece_rows, size_t pieces, const char* const* pair_lines, size_t pair_count,
                             size_t stored_lines, const void* app_id, size_t app_id_len, const struct machineid_match_options* options, unsigned* mask);
int machineid_match_indexed(const char* line, const char* const* lines, const long long* tags, size_t count, const size_t* piece_rows,
                            size_t pieces, size_t stored_lines, const void* app_id, size_t app_id_len,
                            const struct machineid_match_options* options, struct machineid_match* out,
                            struct machineid_match_candidate* candidates, size_t capacity);

/* A row of a store file as the inspector, the Python module and the SQL
 * loaders take it (since 1.6): the len bytes of one row without its line
 * feed (a CR LF row end is taken). A line, then an optional label after
 * spaces or tabs; a row that is blank or starts with "#" holds none. 0 with
 * the places of the line and the label in the row (line_len 0 for a row
 * that holds no line, label_len 0 for no label); EINVAL for a null row or
 * out, or a malformed row (over 4096 bytes, a byte of 0, a control
 * character but the tab), with what is wrong in machineid_error(). The
 * line's own shape is not checked here. */
struct machineid_store_row {
    size_t line_at, line_len, label_at, label_len;
    int line_shaped; /* the line has a line's shape (ten groups of four, joined by "-"): a last row
                        without its line feed whose line has not is torn, and readers leave it out */
};
int machineid_store_row(const char* row, size_t len, struct machineid_store_row* out);

/* A store file enrolled into (since 1.6), by any number of processes at
 * once: each line is matched as machineid_store_match matches it, and what
 * it is decides what is written. A new host gets a row with its label; a
 * known host whose line changed gets its newest row with the host's label;
 * an unchanged line (the host's newest row holds it) writes nothing; a
 * clone, a re-image, an ambiguous line and a line that identifies nothing
 * are not enrolled unless options->also asks for them (as new hosts).
 * Match and append happen under one exclusive lock of the file (flock);
 * rows are written whole and made durable (fdatasync) before the call
 * returns. Every append ends its rows with a line feed: a torn last row
 * that a crash left (any last row without its line feed) is moved to
 * PATH.torn by the next enrolment. A store replaced under the lock is
 * opened again, and a handle reads the store anew when it was rewritten.
 * A store holds one kind of line: plain lines, or the app lines of its app
 * ID (a plain line with an app ID is EINVAL).
 * machineid_store_file_new returns 0 and the handle (nothing is opened
 * yet), or EINVAL for a malformed app ID or a null path, ENOMEM. One
 * thread uses a handle at a time. */
struct machineid_store_file;
int machineid_store_file_new(const char* path, const void* app_id, size_t app_id_len, struct machineid_store_file** out);
void machineid_store_file_free(struct machineid_store_file* file);

#define MACHINEID_ENROLL_CLONES 1u    /* clone-of lines are enrolled as new hosts */
#define MACHINEID_ENROLL_REIMAGES 2u  /* re-image-of lines likewise */
#define MACHINEID_ENROLL_AMBIGUOUS 4u /* ambiguous lines likewise */
#define MACHINEID_ENROLL_CREATE 8u    /* since 1.9: the store is made when the path names nothing; without it
                                         (and with null options) that is ENOENT, so that a mistyped path
                                         never becomes a new store */

struct machineid_enroll_options {
    size_t size;          /* sizeof(struct machineid_enroll_options) */
    double chance_bound;  /* 0 for MACHINEID_CHANCE_BOUND */
    unsigned also;        /* MACHINEID_ENROLL_* flags */
};

enum {
    MACHINEID_ENROLLED_NEW_HOST = 0, /* written as a new host's row */
    MACHINEID_ENROLLED_HOST_ROW = 1, /* written as the known host's newest row */
    MACHINEID_UNCHANGED = 2,         /* the known host's newest row holds it: nothing written */
    MACHINEID_NOT_ENROLLED = 3       /* a clone, a re-image, ambiguous or identifying nothing */
};

struct machineid_enrolment {
    int outcome;      /* MACHINEID_KNOWN ... MACHINEID_NEW, as the match found it */
    int action;       /* MACHINEID_ENROLLED_NEW_HOST ... MACHINEID_NOT_ENROLLED */
    size_t row;       /* the row written (from 1), the host's newest row when unchanged; 0 when none */
    size_t host_row;  /* for a known host: its newest row before this line; 0 otherwise */
};

/* Enrols count lines, each with its label (labels may be null, and so may
 * any of its items, for none), in order, filling out[0 .. count). 0, or
 * EINVAL for a malformed line or label (machineid_error() names it: "line
 * 3: ..."), a malformed row of the store or a bad option, with nothing
 * written; the errno value of a store that cannot be opened, locked, read
 * or written (nothing of the call is then in the store); ENOMEM. */
int machineid_store_file_enroll(struct machineid_store_file* file, const char* const* lines, const char* const* labels, size_t count,
                                const struct machineid_enroll_options* options, struct machineid_enrolment* out);

/* What the last enrolment repaired ("" when nothing was): "STORE: row 101:
 * 17 bytes without a line feed, a row not yet whole (...): kept in
 * STORE.torn and cut from the store". */
const char* machineid_store_file_note(const struct machineid_store_file* file);

/* What went wrong in this thread's last call that returned an errno value
 * (since 1.2), as the inspector says it: "the first line: the line has 3
 * characters; a machine ID has 49", "opening an IPv4 socket: Too many open
 * files", ...; "" before any such call. The text stays until this thread's
 * next failed call. */
const char* machineid_error(void);

#ifdef __cplusplus
}
#endif

#endif
