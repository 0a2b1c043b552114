-- From 1.6 to 1.7: the match at ten million stored lines. ALTER EXTENSION
-- machineid UPDATE runs it on a database of 1.6 (or older, after the
-- scripts before it), and CREATE EXTENSION machineid after them.
--
-- The GIN index on machineid_evidence(line) is used as it is, with no
-- REINDEX. The indexed match needs a second index, on the pairs of pieces,
-- which the update cannot make on a table it does not know:
--   CREATE INDEX hosts_evidence_pairs ON hosts USING gin (machineid_evidence_pairs(line));
-- (with the app ID as a second argument for a table of app lines). Until it
-- exists, the match through machineid_evidence alone works as before.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- machineid_evidence_pairs(line [, app_id]): each pair of the line's
-- pieces once, as 'NAME+NAME' (the smaller name first), for a GIN index
-- that finds the stored lines that share two pieces or more with a
-- presented one.
CREATE FUNCTION machineid_evidence_pairs(line text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_evidence_pairs' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_evidence_pairs(line text, app_id text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_evidence_pairs' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;

-- machineid_pieces_to_read(presented, piece_rows, stored_lines, pair_lines
-- [, app_id] [, chance_bound]): of the presented line's pieces (in the
-- order machineid_evidence gives them), those whose stored lines the
-- indexed match must read, from piece_rows, the stored rows that hold each
-- piece, and pair_lines, the stored lines that share two pieces or more
-- with it. The rest share one piece each with it and chance explains them,
-- whatever they are.
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, pair_lines text[]) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, pair_lines text[],
                                         chance_bound double precision) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, pair_lines text[],
                                         app_id text) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;
CREATE FUNCTION machineid_pieces_to_read(presented text, piece_rows bigint[], stored_lines bigint, pair_lines text[],
                                         app_id text, chance_bound double precision) RETURNS text[]
  AS 'MODULE_PATHNAME', 'machineid_pg_pieces_to_read' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 100;

-- machineid_match(id, stored, presented, stored_lines, piece_rows [, app_id]
-- [, chance_bound]): the indexed match, over the stored lines that share
-- two pieces or more with the presented line and those of the pieces
-- machineid_pieces_to_read named. Its outcome and hosts are those of the
-- match over every stored line that shares a piece; judged, possibly and
-- the candidates tell of the lines it read.
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[]) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], text) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], text, double precision) RETURNS internal
  AS 'MODULE_PATHNAME', 'machineid_pg_match_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, piece_rows bigint[]) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, piece_rows bigint[],
                                 chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, piece_rows bigint[], app_id text) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);
CREATE AGGREGATE machineid_match(id bigint, stored text, presented text, stored_lines bigint, piece_rows bigint[], app_id text,
                                 chance_bound double precision) (
  SFUNC = machineid_match_step, STYPE = internal, FINALFUNC = machineid_match_final);

COMMENT ON FUNCTION machineid_evidence_pairs(text) IS
  'The pairs of pieces of evidence of a line (NAME+NAME), for a GIN index that finds the lines sharing two pieces or more';
COMMENT ON FUNCTION machineid_evidence_pairs(text, text) IS
  'The pairs of pieces of evidence of a plain line or an app line of the app ID, for a GIN index';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, text[]) IS
  'The presented line''s pieces whose stored lines the indexed match must read, from the rows that hold each';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, text[], double precision) IS
  'The pieces whose stored lines the indexed match must read, at the chance bound given';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, text[], text) IS
  'The pieces of an app line of the app ID whose stored lines the indexed match must read';
COMMENT ON FUNCTION machineid_pieces_to_read(text, bigint[], bigint, text[], text, double precision) IS
  'The pieces of an app line of the app ID whose stored lines the indexed match must read, at the chance bound given';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint[]) IS
  'Which stored host a presented line is, from the lines sharing two pieces or more and those of the pieces to read, with the rows of each piece';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint[], double precision) IS
  'The indexed match, held to the chance bound given';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint[], text) IS
  'The indexed match of an app line, for its app ID';
COMMENT ON AGGREGATE machineid_match(bigint, text, text, bigint, bigint[], text, double precision) IS
  'The indexed match of an app line, for its app ID, held to the chance bound given';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[]) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], double precision) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], text) IS 'The step of machineid_match';
COMMENT ON FUNCTION machineid_match_step(internal, bigint, text, text, bigint, bigint[], text, double precision) IS 'The step of machineid_match';

-- machineid_match_indexed(store, presented [, app_id] [, chance_bound]
-- [, stored_lines]): the indexed match of a presented line among the lines
-- of a table whose columns id (bigint) and line (text) hold them, through
-- its GIN indexes on machineid_evidence(line) and
-- machineid_evidence_pairs(line) (each with the app ID for a table of app
-- lines): it counts the rows that hold each piece of the presented line
-- (or takes them from piece_counts, a table that machineid_count_pieces
-- keeps), reads the lines that share two pieces or more with it and those of the
-- pieces machineid_pieces_to_read names, and gives machineid_match's
-- result over them; should the match ask for them (a family's piece whose
-- holders left unread could change what it decides), it reads the lines of
-- every piece. The store's size is machineid_stored_lines(store) unless
-- stored_lines is given. A NULL presented line gives NULL, a NULL app ID
-- plain lines, a NULL bound the default. The table's name is quoted as a
-- regclass, the line and the app ID passed as values: nothing given becomes
-- a part of a query. JIT compiling and parallel workers cost more than the
-- few index reads of a match, and are off within it; it is parallel unsafe,
-- for the subtransaction of its second reading.
CREATE FUNCTION machineid_match_indexed(store regclass, presented text, app_id text DEFAULT NULL,
                                        chance_bound double precision DEFAULT NULL, stored_lines bigint DEFAULT NULL,
                                        piece_counts regclass DEFAULT NULL)
RETURNS machineid_match_result LANGUAGE plpgsql STABLE PARALLEL UNSAFE
SET jit = off SET max_parallel_workers_per_gather = 0 AS $$
DECLARE
  -- The index expressions, the app ID as a literal of its own, so that the
  -- planner finds the indexes on them.
  evidence text := CASE WHEN app_id IS NULL THEN 'machineid_evidence(line)' ELSE format('machineid_evidence(line, %L)', app_id) END;
  pairs text := CASE WHEN app_id IS NULL THEN 'machineid_evidence_pairs(line)' ELSE format('machineid_evidence_pairs(line, %L)', app_id) END;
  -- The optional arguments of the library's calls, as both statements
  -- below pass them ($4 and $5 of their values).
  optional text := CASE WHEN app_id IS NULL THEN '' ELSE ', $4' END || CASE WHEN chance_bound IS NULL THEN '' ELSE ', $5' END;
  pieces text[];
  presented_pairs text[];
  piece_rows bigint[];
  to_read text[];
  match text;
  result machineid_match_result;
BEGIN
  IF store IS NULL THEN
    RAISE EXCEPTION 'machineid_match_indexed: no table given';
  END IF;
  IF presented IS NULL THEN
    RETURN NULL;
  END IF;
  IF app_id IS NULL THEN
    pieces := machineid_evidence(presented);
    presented_pairs := machineid_evidence_pairs(presented);
  ELSE
    pieces := machineid_evidence(presented, app_id);
    presented_pairs := machineid_evidence_pairs(presented, app_id);
  END IF;
  stored_lines := coalesce(stored_lines, machineid_stored_lines(store));
  -- One statement (each is planned anew): the rows of each piece, from the
  -- table of counts the triggers of machineid_count_pieces keep or counted
  -- through the index (which visits each row's page), and from them and
  -- the lines that share two pieces or more, the pieces to read.
  EXECUTE format('SELECT piece_rows, machineid_pieces_to_read($3, piece_rows, $6, pair_lines%4$s) FROM ('
                 'SELECT (SELECT coalesce(array_agg(%5$s ORDER BY k), ''{}'') FROM unnest($1) WITH ORDINALITY AS p (piece, k)) AS piece_rows, '
                 '(SELECT coalesce(array_agg(line), ''{}'') FROM %1$s WHERE %3$s && $2) AS pair_lines) AS found',
                 store, evidence, pairs, optional,
                 CASE WHEN piece_counts IS NULL THEN format('(SELECT count(*) FROM %s WHERE %s && ARRAY[piece])', store, evidence)
                      ELSE format('coalesce((SELECT c.lines FROM %s AS c WHERE c.piece = p.piece), 0)', piece_counts) END)
    INTO piece_rows, to_read USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines;
  match := format('SELECT (m).* FROM (SELECT machineid_match(id, line, $3, $6, $7%s) AS m FROM (SELECT id, line FROM %s '
                  'WHERE %s && $2 UNION SELECT id, line FROM %s WHERE %s && $8) AS candidates) AS matched',
                  optional, store, pairs, store, evidence);
  BEGIN
    EXECUTE match INTO result USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines, piece_rows, to_read;
  EXCEPTION WHEN object_not_in_prerequisite_state THEN
    -- The lines left unread hold a family's piece that could change what
    -- the match decides: the lines of every piece, then.
    EXECUTE match INTO result USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines, piece_rows, pieces;
  END;
  RETURN result;
END
$$;
COMMENT ON FUNCTION machineid_match_indexed(regclass, text, text, double precision, bigint, regclass) IS
  'Which stored host a presented line is, through the GIN indexes on the evidence and its pairs of a table of id and line';

-- machineid_count_pieces(): the trigger that keeps a table of the rows
-- that hold each piece, (piece text PRIMARY KEY, lines bigint NOT NULL),
-- for machineid_match_indexed's piece_counts, as rows of a table of lines
-- (its column line) are inserted, deleted, updated or truncated. Its
-- arguments: the table of counts, and the app ID for a table of app lines.
-- Created for each statement with its transition tables, named added and
-- removed:
--   CREATE TRIGGER hosts_pieces_added AFTER INSERT ON hosts REFERENCING NEW TABLE AS added
--     FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
--   ... AFTER DELETE ... REFERENCING OLD TABLE AS removed ...
--   ... AFTER UPDATE ... REFERENCING OLD TABLE AS removed NEW TABLE AS added ...
--   ... AFTER TRUNCATE ... FOR EACH STATEMENT ...
-- A table of counts made after rows were stored is filled once with
--   INSERT INTO host_pieces SELECT piece, count(*) FROM hosts, unnest(machineid_evidence(line)) AS piece GROUP BY piece;
CREATE FUNCTION machineid_count_pieces() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  counts regclass := TG_ARGV[0]::regclass;
  evidence text := CASE WHEN TG_NARGS > 1 THEN format('machineid_evidence(line, %L)', TG_ARGV[1]) ELSE 'machineid_evidence(line)' END;
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    EXECUTE format('DELETE FROM %s', counts);
    RETURN NULL;
  END IF;
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    EXECUTE format('UPDATE %1$s AS c SET lines = c.lines - r.lines FROM (SELECT piece, count(*) AS lines FROM removed, '
                   'unnest(%2$s) AS piece GROUP BY piece) AS r WHERE c.piece = r.piece', counts, evidence);
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    -- In the order of the pieces, so that writers at once lock them alike.
    EXECUTE format('INSERT INTO %1$s AS c (piece, lines) SELECT piece, count(*) FROM added, unnest(%2$s) AS piece '
                   'GROUP BY piece ORDER BY piece ON CONFLICT (piece) DO UPDATE SET lines = c.lines + excluded.lines', counts, evidence);
  END IF;
  RETURN NULL;
END
$$;
COMMENT ON FUNCTION machineid_count_pieces() IS
  'A statement trigger that keeps a table (piece, lines) of the rows holding each piece, for machineid_match_indexed';
