-- From 1.2.0 to 1.3: the match as one aggregate, each candidate weighed
-- against chance. ALTER EXTENSION machineid UPDATE runs it on a database of
-- 1.2.0, and CREATE EXTENSION machineid after machineid--1.2.0.sql: the
-- extension is the 1.2.0 script and the updates since.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- Which stored host a line is, over the candidates a query finds through
-- the index: machineid_match(id, line, presented, stored_lines [, app_id])
-- aggregates the candidate rows and gives the outcome ('known',
-- 'ambiguous', 'clone-of', 're-image-of' or 'new'), the ids that decide it
-- in rank order, for a 'new' line whose best candidate chance explains what
-- it possibly is ('known', 'clone-of', 're-image-of') and that row's id,
-- the chance of the first candidate (how often chance alone gives a new
-- host what it shares in a store of stored_lines lines), how many rows
-- were judged, and every candidate as JSON. An outcome stands only when
-- that chance is below 1 in 100. Rows with a NULL id or line are left
-- out; a NULL presented line gives NULL.
CREATE TYPE machineid_match_result AS (outcome text, hosts bigint[], possibly text, possible_host bigint, chance double precision,
                                       judged int, candidates jsonb);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_final(internal) RETURNS machineid_match_result
  AS 'MODULE_PATHNAME', 'machineid_pg_match_final' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, app_id text) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);

-- The number of lines a table stores, as the match weighs chance: the
-- planner's count of its rows (pg_class.reltuples, which ANALYZE and
-- autovacuum keep), or its rows counted while it has never been analyzed.
-- Its cost is hidden from the planner, so that a match query never pays
-- for a count it does not run (nor a JIT compilation that such a count's
-- cost would set off).
CREATE FUNCTION machineid_stored_lines(store regclass) RETURNS bigint LANGUAGE plpgsql STABLE PARALLEL SAFE AS $$
DECLARE
  estimate real;
  counted bigint;
BEGIN
  SELECT reltuples INTO estimate FROM pg_catalog.pg_class WHERE oid = store;
  IF estimate >= 0 THEN
    RETURN estimate::bigint;
  END IF;
  EXECUTE format('SELECT count(*) FROM %s', store) INTO counted;
  RETURN counted;
END
$$;
