-- From 1.4 to 1.5: a chance bound the caller sets. ALTER EXTENSION machineid
-- UPDATE runs it on a database of 1.4 (or older, after the scripts before
-- it), and CREATE EXTENSION machineid after them.
--
-- In 1.5 a host stored several times is one host: machineid_match gives
-- 'known' with every row of it (the newest first) where 1.4 said
-- 'ambiguous', and a stored value held by a family (a golden image's
-- identity) weighs what a new member of the family shares. The match and
-- the reconcile stop when the statement is cancelled or times out. No
-- index changes: the GIN index on machineid_evidence(line) is used as it
-- is, with no REINDEX.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- machineid_match(id, stored, presented, stored_lines [, app_id], chance_bound):
-- an outcome stands only when chance gives what its candidate shares to
-- fewer than chance_bound new hosts (0.01 without it; a bound outside
-- (0, 1) is an error).
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, app_id text,
                                 chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);

-- machineid_reconcile(id, line [, app_id], chance_bound ORDER BY id): host
-- joins held to chance_bound, families to chance_bound over the whole
-- table.
CREATE FUNCTION machineid_reconcile_step(internal, bigint, text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_reconcile_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_reconcile_step(internal, bigint, text, text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_reconcile_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_reconcile(id bigint, line text, chance_bound double precision) (
  SFUNC = machineid_reconcile_step, STYPE = internal, FINALFUNC = machineid_reconcile_final);
CREATE AGGREGATE machineid_reconcile(id bigint, line text, app_id text, chance_bound double precision) (
  SFUNC = machineid_reconcile_step, STYPE = internal, FINALFUNC = machineid_reconcile_final);

COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, double precision) IS
  'Which stored host a presented line is, over the candidate rows among stored_lines, each held to the chance bound given';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, text, double precision) IS
  'Which stored host a presented app line is, over the candidate rows among stored_lines, held to the chance bound given';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, double precision) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, text, double precision) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_reconcile(bigint, text, double precision) IS
  'The hosts a table holds, host joins held to the chance bound given and families to it over the whole table, as jsonb';
COMMENT ON AGGREGATE machineid_reconcile(bigint, text, text, double precision) IS
  'The hosts a table of app lines of the app ID holds, held to the chance bound given, as jsonb';
COMMENT ON FUNCTION machineid_reconcile_step(internal, bigint, text, double precision) IS 'The step of machineid_reconcile';
COMMENT ON FUNCTION machineid_reconcile_step(internal, bigint, text, text, double precision) IS 'The step of machineid_reconcile';
