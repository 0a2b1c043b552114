-- Which stored host is the line :'line' (psql -v line=6eWH-... -f
-- postgresql_match.sql, or \set line '6eWH-...' then \i)? The
-- stored lines that share a piece of evidence with it are found through the
-- GIN index, and machineid_match() judges them in one call, each weighed
-- against chance in a store of this size. One row: the outcome, 'known'
-- (one stored host is the same host: its rows, the newest first),
-- 'ambiguous' (several stored hosts are), 'clone-of' or
-- 're-image-of' (none is, but the best-ranked candidate kept the identity
-- and every adapter changed, or kept adapters), or 'new'; the deciding
-- hosts' ids, in rank order; how many stored lines were judged; for a 'new'
-- line whose best candidate chance explains, what it possibly is and its
-- id; and the chance of the first candidate. The store's size is the
-- planner's count of rows (machineid_stored_lines: ANALYZE keeps it
-- current, autovacuum does so after enough changes), or the rows counted
-- while there is none yet; a store that must be weighed exactly passes
-- (SELECT count(*) FROM hosts), which reads every row. Its identity and
-- adapter pieces, which weigh each piece's expected holders, are summed
-- from host_pieces, the table of counts the schema's triggers keep
-- (machineid_stored_pieces; a store made before it has them unknown, each
-- line taken as having an identity and the presented line's adapters).
-- An error stops psql with status 3: without a line, or for a malformed one.
-- The ids are the hosts table's, given in the order the rows were loaded:
-- the inspector numbers the rows of the file, comments and blank rows
-- included, so the two differ where a file has those.
\set ON_ERROR_STOP on
\if :{?line}
SELECT (m).outcome, array_to_string((m).hosts, ',') AS hosts, (m).judged, (m).possibly, (m).possible_host, (m).chance
FROM (
  SELECT machineid_match(id, line, :'line', (SELECT machineid_stored_lines('hosts')),
                         (SELECT machineid_stored_pieces(to_regclass('host_pieces')))[1], (SELECT machineid_stored_pieces(to_regclass('host_pieces')))[2]) AS m
  FROM hosts
  WHERE machineid_evidence(line) && machineid_evidence(:'line')
) AS matched;
\else
DO $$ BEGIN RAISE EXCEPTION 'postgresql_match.sql: no line to match: run psql with -v line=LINE, or \set line LINE before \i'; END $$;
\endif
