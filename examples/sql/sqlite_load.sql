-- Loads a store file (as getmachineid-inspect --match reads it: a line a
-- row, an optional label after spaces or tabs, '#' comments, blank rows,
-- CR LF row ends) into hosts, in order, through the shell's .import:
--   sqlite3 fleet.db '.load /usr/lib/x86_64-linux-gnu/sqlite3/mod_machineid' \
--     '.read sqlite_schema.sql' '.read sqlite_load.sql' < stored-lines.txt
-- Each row is imported whole (the column separator is a byte no store row
-- holds) and split here; the schema's triggers index each line, and a
-- malformed one stops the load with nothing of it stored
-- (getmachineid-inspect --reconcile stored-lines.txt names its row).
.bail on
CREATE TEMP TABLE store_rows (row TEXT);
.separator "\001" "\n"
.import --schema temp /dev/stdin store_rows
.separator "|" "\n"
INSERT INTO hosts (line, label)
SELECT CASE WHEN cut > 0 THEN substr(t, 1, cut - 1) ELSE t END,
       CASE WHEN cut > 0 THEN nullif(trim(substr(t, cut + 1), ' ' || char(9)), '') END
FROM (SELECT rowid AS n, t,
             CASE WHEN instr(t, ' ') = 0 THEN instr(t, char(9))
                  WHEN instr(t, char(9)) = 0 THEN instr(t, ' ')
                  ELSE min(instr(t, ' '), instr(t, char(9))) END AS cut
      FROM (SELECT rowid, trim(rtrim(row, char(13)), ' ' || char(9)) AS t FROM temp.store_rows))
WHERE t <> '' AND substr(t, 1, 1) <> '#'
ORDER BY n;
DROP TABLE temp.store_rows;
