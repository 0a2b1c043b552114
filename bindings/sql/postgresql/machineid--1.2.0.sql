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

-- What a match needs of a candidate, without the comparison's whole JSON:
-- the verdict, its case (NULL for none), the rank among candidates (0 the
-- same host, 1 a clone or a re-image, 2 the rest), the pieces shared and
-- whether group 0 is shared.
CREATE TYPE machineid_judgement AS (verdict text, "case" text, rank int, pieces_shared int, identity_shared boolean);
CREATE FUNCTION machineid_judge(stored text, presented text) RETURNS machineid_judgement
  AS 'MODULE_PATHNAME', 'machineid_pg_judge' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;
CREATE FUNCTION machineid_judge(stored text, presented text, app_id text) RETURNS machineid_judgement
  AS 'MODULE_PATHNAME', 'machineid_pg_judge' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 200;
