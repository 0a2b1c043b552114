-- From 1.7 to 1.8: the functions that run SQL run it with a pinned
-- search_path. ALTER EXTENSION machineid UPDATE runs it on a database of
-- 1.7 (or older, after the scripts before it), and CREATE EXTENSION
-- machineid after them.
--
-- machineid_match_indexed, machineid_stored_lines and the trigger function
-- machineid_count_pieces see pg_catalog and pg_temp only (whose functions
-- and operators are never searched), and name the extension's own objects
-- with the schema the extension is in: a function or operator that any
-- role defines in a schema on the caller's path (a public.&&, unnest,
-- array_agg or format of its own) is never called by them, whoever calls
-- them. Since they name that schema, the extension is no longer
-- relocatable: CREATE EXTENSION machineid SCHEMA s puts it in s, where it
-- works off the caller's path.
--
-- The indexed match takes a piece that the table of counts does not hold
-- for one to count through the index, never for one of no rows; a table of
-- oid 0 is an error. The trigger changes each piece's count once a
-- statement, by its net change, in the pieces' order, so that writers at
-- once take the pieces' rows alike and never deadlock; its table of counts
-- is named in the schema of the table the trigger is on, unless the
-- trigger's argument names its schema.
\echo Use "ALTER EXTENSION machineid UPDATE" to load this file. \quit

-- machineid_stored_lines names nothing of the extension's: its body stays,
-- its search_path is pinned.
ALTER FUNCTION machineid_stored_lines(regclass) SET search_path = pg_catalog, pg_temp;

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
  -- The rows that hold a piece, counted through the index.
  counted text := format('(SELECT count(*) FROM %s WHERE %s && ARRAY[piece])', store, evidence);
  pieces text[];
  presented_pairs text[];
  piece_rows bigint[];
  to_read text[];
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
  EXECUTE format('SELECT piece_rows, @extschema@.machineid_pieces_to_read($3, piece_rows, $6, pair_lines%4$s) FROM ('
                 'SELECT (SELECT coalesce(array_agg(%5$s ORDER BY k), ''{}'') FROM unnest($1) WITH ORDINALITY AS p (piece, k)) AS piece_rows, '
                 '(SELECT coalesce(array_agg(line), ''{}'') FROM %1$s WHERE %3$s && $2) AS pair_lines) AS found',
                 store, evidence, pairs, optional,
                 CASE WHEN piece_counts IS NULL THEN counted
                      ELSE format('coalesce((SELECT c.lines FROM %s AS c WHERE c.piece = p.piece), %s)', piece_counts, counted) END)
    INTO piece_rows, to_read USING pieces, presented_pairs, presented, app_id, chance_bound, stored_lines;
  match := format('SELECT (m).* FROM (SELECT @extschema@.machineid_match(id, line, $3, $6, $7%s) AS m FROM (SELECT id, line FROM %s '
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

CREATE OR REPLACE FUNCTION machineid_count_pieces() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  -- The table of counts, in the schema of the trigger's table unless named with its own.
  counts regclass := CASE WHEN position('.' IN TG_ARGV[0]) > 0 THEN TG_ARGV[0]
                          ELSE quote_ident(TG_TABLE_SCHEMA) || '.' || TG_ARGV[0] END;
  evidence text := CASE WHEN TG_NARGS > 1 THEN format('@extschema@.machineid_evidence(line, %L)', TG_ARGV[1])
                        ELSE '@extschema@.machineid_evidence(line)' END;
  changes text;
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    EXECUTE format('DELETE FROM %s', counts);
    RETURN NULL;
  END IF;
  -- Each piece's net change once, in the pieces' order, in one statement:
  -- writers at once lock the pieces' rows in one order, and an update's
  -- decrements and increments in one pass. A decrement of a piece the
  -- table does not hold is left out, as the rows it counts were never
  -- counted.
  changes := CASE TG_OP
    WHEN 'INSERT' THEN format('SELECT piece, 1 AS change FROM added, unnest(%s) AS piece', evidence)
    WHEN 'DELETE' THEN format('SELECT piece, -1 AS change FROM removed, unnest(%s) AS piece', evidence)
    ELSE format('SELECT piece, 1 AS change FROM added, unnest(%1$s) AS piece UNION ALL '
                'SELECT piece, -1 FROM removed, unnest(%1$s) AS piece', evidence) END;
  EXECUTE format('INSERT INTO %1$s AS c (piece, lines) SELECT piece, net FROM (SELECT piece, sum(change) AS net FROM (%2$s) AS each_row '
                 'GROUP BY piece) AS n WHERE net > 0 OR (net < 0 AND EXISTS (SELECT FROM %1$s AS h WHERE h.piece = n.piece)) '
                 'ORDER BY piece ON CONFLICT (piece) DO UPDATE SET lines = c.lines + excluded.lines', counts, changes);
  RETURN NULL;
END
$$;
