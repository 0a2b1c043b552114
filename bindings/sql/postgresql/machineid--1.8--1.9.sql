-- From 1.8 to 1.9: the match weighs each piece by how often hosts hold
-- its text, in a store of its own counts of identity and adapter pieces.
-- ALTER EXTENSION machineid UPDATE runs it on a database of 1.8 (or older,
-- after the scripts before it), and CREATE EXTENSION machineid after them.
--
-- machineid_match and machineid_pieces_to_read take the store's counts of
-- identity pieces (its rows with an identity) and adapter pieces (its
-- rows' adapters) after stored_lines; without them (or NULL), each stored
-- line is taken as having an identity and as many adapters as the
-- presented line. machineid_stored_pieces sums them from a table of counts
-- that machineid_count_pieces keeps, and machineid_match_indexed passes
-- them when it is given one.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- machineid_match(id, stored, presented, stored_lines, identity_pieces,
-- adapter_pieces [, piece_rows] [, app_id] [, chance_bound]): the match
-- (the indexed match with piece_rows) in a store of these counts of pieces.
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, app_id text) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, app_id text, chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[]) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, piece_rows bigint[]) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, piece_rows bigint[], chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, piece_rows bigint[], app_id text) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, identity_pieces bigint,
                                 adapter_pieces bigint, piece_rows bigint[], app_id text, chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);

-- machineid_pieces_to_read(presented, piece_rows, stored_lines,
-- identity_pieces, adapter_pieces, pair_lines [, app_id] [, chance_bound]):
-- the pieces to read in a store of these counts of pieces.
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, identity_pieces bigint,
                                         adapter_pieces bigint, pair_lines text[]) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, identity_pieces bigint,
                                         adapter_pieces bigint, pair_lines text[], chance_bound double precision) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, identity_pieces bigint,
                                         adapter_pieces bigint, pair_lines text[], app_id text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, identity_pieces bigint,
                                         adapter_pieces bigint, pair_lines text[], app_id text, chance_bound double precision) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;

-- machineid_stored_pieces(piece_counts): the store's identity pieces and
-- adapter pieces, {identity, adapter}, summed from a table of counts
-- (piece, lines) that machineid_count_pieces keeps; {0, 0}, unknown, for
-- NULL (a store without one: to_regclass('host_pieces') of a schema from
-- before it). Its body names nothing of the extension's; its search_path
-- is pinned.
CREATE FUNCTION machineid_stored_pieces(piece_counts regclass) RETURNS bigint[] LANGUAGE plpgsql STABLE PARALLEL SAFE
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  kinds bigint[];
BEGIN
  IF piece_counts IS NULL THEN
    RETURN ARRAY[0, 0]::bigint[];
  END IF;
  IF piece_counts = 0 THEN
    RAISE EXCEPTION 'machineid_stored_pieces: piece_counts is the oid 0, no table';
  END IF;
  EXECUTE format('SELECT ARRAY[coalesce(sum(lines) FILTER (WHERE piece LIKE ''identity:%%''), 0), '
                 'coalesce(sum(lines) FILTER (WHERE piece LIKE ''adapter:%%''), 0)]::bigint[] FROM %s', piece_counts) INTO kinds;
  RETURN kinds;
END
$$;

-- machineid_match_indexed passes the store's counts of pieces from its
-- table of counts, when it is given one.
CREATE OR REPLACE FUNCTION machineid_match_indexed(store regclass, presented text, app_id text DEFAULT NULL,
                                                   chance_bound double precision DEFAULT NULL, stored_lines bigint DEFAULT NULL,
                                                   piece_counts regclass DEFAULT NULL)
RETURNS machineid_match_result LANGUAGE plpgsql STABLE PARALLEL UNSAFE
SET search_path = pg_catalog, pg_temp SET jit = off SET max_parallel_workers_per_gather = 0 AS $$
DECLARE
  -- The index expressions, the app ID as a literal of its own, so that the
  -- planner finds the indexes on them.
  evidence text := CASE WHEN app_id IS NULL THEN '@extschema@.machineid_evidence(line)'
                        ELSE format('@extschema@.machineid_evidence(line, %L)', app_id) END;
  pairs text := CASE WHEN app_id IS NULL THEN '@extschema@.machineid_evidence_pairs(line)'
                     ELSE format('@extschema@.machineid_evidence_pairs(line, %L)', app_id) END;
  -- The optional arguments of the library's calls, as both statements
  -- below pass them ($4 and $5 of their values).
  optional text := CASE WHEN app_id IS NULL THEN '' ELSE ', $4' END || CASE WHEN chance_bound IS NULL THEN '' ELSE ', $5' END;
  -- The store's counts of pieces, as both statements pass them ($9, $10).
  counts text := ', $9, $10';
  -- The rows that hold a piece, counted through the index.
  counted text := format('(SELECT count(*) FROM %s WHERE %s && ARRAY[piece])', store, evidence);
  pieces text[];
  presented_pairs text[];
  piece_rows bigint[];
  to_read text[];
  -- The store's identity and adapter pieces, from the table of counts (0
  -- without one: unknown).
  kinds bigint[];
  match text;
  result @extschema@.machineid_match_result;
BEGIN
  IF store IS NULL OR store = 0 THEN
    RAISE EXCEPTION 'machineid_match_indexed: no table given';
  END IF;
  IF piece_counts = 0 THEN
    RAISE EXCEPTION 'machineid_match_indexed: piece_counts is the oid 0, no table (NULL counts the rows through the index)';
  END IF;
  IF presented IS NULL THEN
    RETURN NULL;
  END IF;
  kinds := @extschema@.machineid_stored_pieces(piece_counts);
  IF app_id IS NULL THEN
    pieces := @extschema@.machineid_evidence(presented);
    presented_pairs := @extschema@.machineid_evidence_pairs(presented);
  ELSE
    pieces := @extschema@.machineid_evidence(presented, app_id);
    presented_pairs := @extschema@.machineid_evidence_pairs(presented, app_id);
  END IF;
  stored_lines := coalesce(stored_lines, @extschema@.machineid_stored_lines(store));
  -- Without the index of pairs (an update from before 1.7 leaves it to be
  -- made), every match reads the table's lines that share two pieces by a
  -- scan of the whole table: said, since it answers all the same.
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_index AS i WHERE i.indrelid = store
                 AND pg_catalog.pg_get_indexdef(i.indexrelid) LIKE '%machineid_evidence_pairs(line%') THEN
    RAISE NOTICE 'machineid_match_indexed: % has no index on machineid_evidence_pairs(line), and each match reads the whole table',
      store USING HINT = format('CREATE INDEX ON %s USING gin (%s)', store, pairs);
  END IF;
  -- One statement (each is planned anew): the rows of each piece, from the
  -- table of counts the triggers of machineid_count_pieces keep (a piece it
  -- does not hold counted through the index: a table filled late, or
  -- emptied, never reads as rows of none) or counted through the index
  -- (which visits each row's page), and from them and the lines that share
  -- two pieces or more, the pieces to read.
  EXECUTE format('SELECT piece_rows, @extschema@.machineid_pieces_to_read($3, piece_rows, $6%6$s, pair_lines%4$s) FROM ('
                 'SELECT (SELECT coalesce(array_agg(%5$s ORDER BY k), ''{}'') FROM unnest($1) WITH ORDINALITY AS p (piece, k)) AS piece_rows, '
                 '(SELECT coalesce(array_agg(line), ''{}'') FROM %1$s WHERE %3$s && $2) AS pair_lines) AS found',
                 store, evidence, pairs, optional,
                 CASE WHEN piece_counts IS NULL THEN counted
                      ELSE format('coalesce((SELECT c.lines FROM %s AS c WHERE c.piece = p.piece), %s)', piece_counts, counted) END,
                 counts)
    INTO piece_rows, to_read USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines, NULL, NULL, kinds[1], kinds[2];
  match := format('SELECT (m).* FROM (SELECT @extschema@.machineid_match(id, line, $3, $6%s, $7%s) AS m FROM (SELECT id, line FROM %s '
                  'WHERE %s && $2 UNION SELECT id, line FROM %s WHERE %s && $8) AS candidates) AS matched',
                  counts, optional, store, pairs, store, evidence);
  BEGIN
    EXECUTE match INTO result USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines, piece_rows, to_read,
                                     kinds[1], kinds[2];
  EXCEPTION WHEN object_not_in_prerequisite_state THEN
    -- The lines left unread hold a family's piece that could change what
    -- the match decides: the lines of every piece, then.
    EXECUTE match INTO result USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines, piece_rows, pieces,
                                     kinds[1], kinds[2];
  END;
  RETURN result;
END
$$;

COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint) IS
  'The match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, double precision) IS
  'The match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, under a chance bound';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, double precision) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, text) IS
  'The match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, app lines of the app ID';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, text) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, text, double precision) IS
  'The match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, app lines of the app ID under a chance bound';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, text, double precision) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, bigint[]) IS
  'The indexed match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[]) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, bigint[], double precision) IS
  'The indexed match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, under a chance bound';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], double precision) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, bigint[], text) IS
  'The indexed match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, app lines of the app ID';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], text) IS 'The step of machineid_match';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint, bigint, bigint[], text, double precision) IS
  'The indexed match of a presented line among the candidate rows, in a store of these counts of identity and adapter pieces, app lines of the app ID under a chance bound';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint, bigint, bigint[], text, double precision) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, bigint, bigint, text[]) IS
  'The presented line''s pieces whose stored lines the indexed match reads, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, bigint, bigint, text[], double precision) IS
  'The presented line''s pieces whose stored lines the indexed match reads, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, bigint, bigint, text[], text) IS
  'The presented line''s pieces whose stored lines the indexed match reads, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, bigint, bigint, text[], text, double precision) IS
  'The presented line''s pieces whose stored lines the indexed match reads, in a store of these counts of identity and adapter pieces';
COMMENT ON FUNCTION machineid_stored_pieces(regclass) IS
  'The identity pieces and adapter pieces of a store, {identity, adapter}, from its table of counts of rows per piece';
