-- Loads a store file into hosts, in order, through the shell's .import:
--   sqlite3 fleet.db '.load /usr/lib/x86_64-linux-gnu/sqlite3/mod_machineid' \
--     '.read sqlite_schema.sql' '.read sqlite_load.sql' < stored-lines.txt
-- Each row is imported whole (the column separator is a byte no store row
-- may hold) and split by machineid_row_line() and machineid_row_label() as
-- getmachineid-inspect reads a store: a line a row, an optional label after
-- spaces or tabs, '#' comments, blank rows, CR LF row ends. A malformed row
-- or line stops the load with nothing of it stored, and the error names its
-- row ("machineid_row_line: row 15: ...").
-- A last row without its line feed (an append in progress, or one a crash
-- cut), which the inspector and the Python module leave out with a
-- warning, is loaded here when its line is whole, with its label as far as
-- it goes, and stops the load as any malformed line does when its line is
-- cut (the database cannot tell it had no line feed): an enrolment first
-- (getmachineid-inspect --enroll) moves such a row aside.
-- What the shell takes before the functions see it: a byte-order mark at
-- the start of the file is dropped, a byte of 0 ends its row's text there,
-- and a byte 0x01 ends the row's column (the shell warns "extras ignored"
-- and goes on). getmachineid-inspect --reconcile stored-lines.txt refuses
-- all three, naming the row: check a file of unknown origin with it first.
.bail on
CREATE TEMP TABLE store_rows (row TEXT);
.separator "\001" "\n"
.import --schema temp /dev/stdin store_rows
.separator "|" "\n"
INSERT INTO hosts (line, label)
SELECT line, label
FROM (SELECT rowid AS n, machineid_row_line(row, rowid) AS line, machineid_row_label(row, rowid) AS label FROM temp.store_rows)
WHERE line IS NOT NULL
ORDER BY n;
DROP TABLE temp.store_rows;
