-- Loads a store file into hosts, in order, through psql's \copy from its
-- standard input:
--   psql -d fleet -f postgresql_load.sql < stored-lines.txt
-- Each row is copied whole (as CSV whose delimiter and quote are bytes no
-- store row may hold, so that nothing in a label is taken as an escape)
-- and split by machineid_row_line() and machineid_row_label() as
-- getmachineid-inspect reads a store: a line a row, an optional label after
-- spaces or tabs, '#' comments, blank rows, CR LF row ends. The rows come
-- through sed, which takes the carriage return of a CR LF row end, since
-- COPY refuses a file whose rows end in both ways; a carriage return
-- inside a row is refused by COPY ("unquoted carriage return found in
-- data", with the row's number as its line). In one transaction: a
-- malformed row or line stops the load with nothing of it stored, and the
-- error names its row ("machineid_row_line: row 15: ...").
-- A last row without its line feed (an append in progress, or one a crash
-- cut), which the inspector and the Python module leave out with a
-- warning, is loaded here when its line is whole, with its label as far as
-- it goes, and stops the load as any malformed line does when its line is
-- cut (the database cannot tell it had no line feed): an enrolment first
-- (getmachineid-inspect --enroll) moves such a row aside.
\set ON_ERROR_STOP on
BEGIN;
CREATE TEMP TABLE store_rows (n bigint GENERATED ALWAYS AS IDENTITY, row text) ON COMMIT DROP;
\copy store_rows (row) FROM PROGRAM 'sed -e "s/\r$//"' WITH (FORMAT csv, DELIMITER E'\x01', QUOTE E'\x02')
INSERT INTO hosts (line, label)
SELECT line, label
FROM (SELECT n, machineid_row_line(row, n) AS line, machineid_row_label(row, n) AS label FROM store_rows) AS rows
WHERE line IS NOT NULL
ORDER BY n;
COMMIT;
