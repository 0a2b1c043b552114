-- The machine ID extension's functions. Each is IMMUTABLE, STRICT (a NULL
-- argument gives NULL) and PARALLEL SAFE, so that machineid_evidence() can
-- key a GIN expression index and the planner may run them on parallel
-- workers (or a sharded database on its nodes). Their costs tell the
-- planner that a call costs about as much as reading a few index entries,
-- so that it finds candidates through the index rather than calling them
-- on every row.
\echo Use "CREATE EXTENSION machineid" to load this file. \quit

CREATE FUNCTION machineid_verdict(stored text, presented text) RETURNS text
  AS 'MODULE_PATHNAME', 'machineid_pg_verdict' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;
CREATE FUNCTION machineid_verdict(stored text, presented text, app_id text) RETURNS text
  AS 'MODULE_PATHNAME', 'machineid_pg_verdict' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;

CREATE FUNCTION machineid_accepts(stored text, presented text, rule text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'machineid_pg_accepts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;
CREATE FUNCTION machineid_accepts(stored text, presented text, rule text, app_id text) RETURNS boolean
  AS 'MODULE_PATHNAME', 'machineid_pg_accepts' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;

CREATE FUNCTION machineid_compare(stored text, presented text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'machineid_pg_compare' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;
CREATE FUNCTION machineid_compare(stored text, presented text, app_id text) RETURNS jsonb
  AS 'MODULE_PATHNAME', 'machineid_pg_compare' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;

CREATE FUNCTION machineid_evidence(line text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_evidence' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_evidence(line text, app_id text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_evidence' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
