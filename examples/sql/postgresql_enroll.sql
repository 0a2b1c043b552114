-- Enrols the line :'line' into hosts, as getmachineid-inspect --enroll
-- enrols into a store file:
--   psql -d fleet -v line=6eWH-... -v label=web-01 -f postgresql_enroll.sql
-- The line is matched as postgresql_match.sql matches it; a new host gets a
-- row with the label :'label', a known host whose line changed gets its
-- newest row with the host's label, an unchanged line (the host's newest
-- row holds it) writes nothing; a clone, a re-image, an ambiguous line and
-- a line that identifies nothing are not enrolled, unless :'also' names
-- their outcome (-v also=clone-of,re-image-of,ambiguous), which enrols them
-- as new hosts. One row: the outcome, what was done ('new-host',
-- 'host-row', 'unchanged' or 'not-enrolled'), the id written (or for an
-- unchanged line the host's newest row), and a known host's newest row
-- before.
-- Match and insert run in one transaction under a transaction-level
-- advisory lock on the table, so that enrollers at the same moment take
-- their turns and one new host is never enrolled twice; each turn's match
-- sees the rows the turns before it committed. Readers are not held up.
-- The row is committed (and so durable) when psql reports it.
\set ON_ERROR_STOP on
\if :{?line}
\else
DO $$ BEGIN RAISE EXCEPTION 'postgresql_enroll.sql: no line to enroll: run psql with -v line=LINE'; END $$;
\endif
\if :{?label}
\else
\set label ''
\endif
\if :{?also}
\else
\set also ''
\endif
BEGIN;
SELECT pg_advisory_xact_lock(1835624521, 'hosts'::regclass::oid::int) \gset enrolment_
WITH decided AS (
  SELECT (m).outcome, (m).hosts[1] AS newest, cardinality(machineid_evidence(:'line')) = 0 AS nothing
  FROM (SELECT machineid_match(id, line, :'line', (SELECT machineid_stored_lines('hosts')),
                         (SELECT machineid_stored_pieces(to_regclass('host_pieces')))[1], (SELECT machineid_stored_pieces(to_regclass('host_pieces')))[2]) AS m
        FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:'line')) AS matched
), host AS (
  SELECT d.*, h.line AS newest_line, h.label AS host_label
  FROM decided AS d LEFT JOIN hosts AS h ON d.outcome = 'known' AND h.id = d.newest
), written AS (
  INSERT INTO hosts (label, line)
  SELECT CASE WHEN outcome = 'known' THEN coalesce(host_label, nullif(:'label', '')) ELSE nullif(:'label', '') END, :'line'
  FROM host
  WHERE (outcome = 'new' AND NOT nothing) OR (outcome = 'known' AND newest_line <> :'line')
     OR outcome = ANY (string_to_array(nullif(:'also', ''), ','))
  RETURNING id
)
SELECT outcome,
       CASE WHEN EXISTS (SELECT 1 FROM written) THEN CASE WHEN outcome = 'known' THEN 'host-row' ELSE 'new-host' END
            WHEN outcome = 'known' THEN 'unchanged' ELSE 'not-enrolled' END AS enrolled,
       coalesce((SELECT id FROM written), CASE WHEN outcome = 'known' THEN newest END) AS id,
       CASE WHEN outcome = 'known' THEN newest END AS host_row
FROM host;
COMMIT;
