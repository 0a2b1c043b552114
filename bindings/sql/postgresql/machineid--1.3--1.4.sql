-- From 1.3 to 1.4: the hosts a whole table holds, and a description on
-- every function and type. ALTER EXTENSION machineid UPDATE runs it on a
-- database of 1.3 (or of 1.2.0, after machineid--1.2.0--1.3.sql), and
-- CREATE EXTENSION machineid after the scripts before it.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- The hosts a table holds, in one pass over its rows:
-- machineid_reconcile(id, line [, app_id] ORDER BY id) matches each line
-- against all the others, as machineid_match matches a presented line, and
-- gives, as a jsonb array, each row that is part of something: "id",
-- "host" (the first id of its host: rows that are one host stored at
-- several times), "duplicate_of" (the first id of the same text, or null),
-- "clone_family" and "reimage_family" (the first id of the family's first
-- host, or null), and the largest chance among the joins that made each
-- ("host_chance", "clone_chance", "reimage_chance"). A row left out is a
-- host of its own. Rows with a NULL id or line are left out; a NULL app ID
-- gives NULL.
CREATE FUNCTION machineid_reconcile_step(internal, bigint, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_reconcile_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_reconcile_step(internal, bigint, text, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_reconcile_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_reconcile_final(internal) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'machineid_pg_reconcile_final' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_reconcile(id bigint, line text) (
  SFUNC = machineid_reconcile_step, STYPE = internal, FINALFUNC = machineid_reconcile_final);
CREATE AGGREGATE machineid_reconcile(id bigint, line text, app_id text) (
  SFUNC = machineid_reconcile_step, STYPE = internal, FINALFUNC = machineid_reconcile_final);

COMMENT ON FUNCTION machineid_verdict(text, text) IS
  'The verdict on a presented line against a stored one: same-host, different-host or uncertain';
COMMENT ON FUNCTION machineid_verdict(text, text, text) IS
  'The verdict on a presented app line against a stored one, for their app ID: same-host, different-host or uncertain';
COMMENT ON FUNCTION machineid_accepts(text, text, text) IS
  'Whether an acceptance rule (identity, identity+N or N) holds of a presented line against a stored one';
COMMENT ON FUNCTION machineid_accepts(text, text, text, text) IS
  'Whether an acceptance rule (identity, identity+N or N) holds of app lines of an app ID';
COMMENT ON FUNCTION machineid_compare(text, text) IS
  'The comparison of a presented line with a stored one, as the inspector''s JSON';
COMMENT ON FUNCTION machineid_compare(text, text, text) IS
  'The comparison of app lines of an app ID, as the inspector''s JSON';
COMMENT ON FUNCTION machineid_evidence(text) IS
  'The pieces of evidence of a line (identity:..., adapter:...), for a GIN index; an app line is refused without its app ID';
COMMENT ON FUNCTION machineid_evidence(text, text) IS
  'The pieces of evidence of a plain line or an app line of the app ID, for a GIN index';
COMMENT ON TYPE machineid_judgement IS
  'What a match needs of a candidate: verdict, case, rank (0 same host, 1 clone or re-image, 2 the rest), pieces shared, identity shared';
COMMENT ON FUNCTION machineid_judge(text, text) IS
  'What a match needs of a stored line against a presented one, cheaply';
COMMENT ON FUNCTION machineid_judge(text, text, text) IS
  'What a match needs of a stored app line against a presented one, for their app ID';
COMMENT ON TYPE machineid_match_result IS
  'The outcome of a match: outcome, deciding ids, what a new line possibly is and its id, the first candidate''s chance, rows judged, candidates';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint) IS
  'Which stored host a presented line is, over the candidate rows (id, line) among stored_lines, each weighed against chance';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, text) IS
  'Which stored host a presented app line is, over the candidate rows among stored_lines, for their app ID';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, text) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_final(internal) IS 'The outcome of machineid_match';
COMMENT ON FUNCTION machineid_stored_lines(regclass) IS
  'The lines a table stores, as a match weighs chance: the planner''s count of rows, or the rows counted before any ANALYZE';
COMMENT ON AGGREGATE machineid_reconcile(bigint, text) IS
  'The hosts a table holds: each row that is one host with others, a duplicate, or in a clone or re-image family, as jsonb';
COMMENT ON AGGREGATE machineid_reconcile(bigint, text, text) IS
  'The hosts a table of app lines of the app ID holds, as jsonb';
COMMENT ON FUNCTION machineid_reconcile_step(internal, bigint, text) IS 'The step of machineid_reconcile';
COMMENT ON FUNCTION machineid_reconcile_step(internal, bigint, text, text) IS 'The step of machineid_reconcile';
COMMENT ON FUNCTION machineid_reconcile_final(internal) IS 'The hosts of machineid_reconcile';
