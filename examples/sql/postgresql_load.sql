-- Loads a store file (as getmachineid-inspect --match reads it: a line a
-- row, an optional label after spaces or tabs, '#' comments, blank rows,
-- CR LF row ends) into hosts, in order, through psql's \copy from its
-- standard input:
--   psql -d fleet -f postgresql_load.sql < stored-lines.txt
-- Each row is copied whole (as CSV whose delimiter and quote are bytes no
-- store row holds, so that nothing in a label is taken as an escape) and
-- split here, in one transaction: a malformed line stops the load with
-- nothing of it stored (getmachineid-inspect --reconcile stored-lines.txt
-- names its row).
\set ON_ERROR_STOP on
BEGIN;
CREATE TEMP TABLE store_rows (n bigint GENERATED ALWAYS AS IDENTITY, row text) ON COMMIT DROP;
\copy store_rows (row) FROM pstdin WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02')
INSERT INTO hosts (line, label)
SELECT (regexp_match(t, '^([^ \t]+)[ \t]*(.*)$'))[1], nullif((regexp_match(t, '^([^ \t]+)[ \t]*(.*)$'))[2], '')
FROM (SELECT n, btrim(rtrim(row, E'\r'), E' \t') AS t FROM store_rows) AS rows
WHERE t <> '' AND left(t, 1) <> '#'
ORDER BY n;
COMMIT;
