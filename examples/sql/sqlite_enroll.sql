-- Enrols the line :line into hosts, as getmachineid-inspect --enroll enrols
-- into a store file. In the shell:
--   .timeout 60000
--   .parameter set :line '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
--   .parameter set :label 'web-01'
--   .read sqlite_enroll.sql
-- (sqlite3 -cmd '.timeout 60000' fleet.db '.load ...' '.parameter set ...'
-- '.read sqlite_enroll.sql' from a script): the timeout first, so that
-- where others enrol at the same moment, every command waits its turn.
-- The line is matched as sqlite_match.sql matches it; a new host gets a row
-- with the label :label, a known host whose line changed gets its newest
-- row with the host's label, an unchanged line (the host's newest row holds
-- it) writes nothing; a clone, a re-image, an ambiguous line and a line
-- that identifies nothing are not enrolled, unless :also names their
-- outcome (.parameter set :also 'clone-of,re-image-of'), which enrols them
-- as new hosts. One row: the outcome, what was done ('new-host',
-- 'host-row', 'unchanged' or 'not-enrolled'), the id written (or for an
-- unchanged line the host's newest row), and a known host's newest row
-- before.
-- Match and insert run in one BEGIN IMMEDIATE transaction: one enroller at
-- a time holds the database's write lock, the others wait for it (up to
-- the shell's .timeout), so that one new host is never enrolled twice. The row
-- is committed when the shell reports it. Without :line it fails as for an
-- empty line.
.bail on
BEGIN IMMEDIATE;
CREATE TEMP TABLE IF NOT EXISTS enrolment (outcome TEXT, newest INTEGER, identifies_nothing INTEGER, newest_line TEXT, host_label TEXT);
DELETE FROM temp.enrolment;
INSERT INTO temp.enrolment (outcome, newest, identifies_nothing)
SELECT m ->> '$.outcome', m ->> '$.hosts[0]', json_array_length(machineid_evidence(coalesce(:line, ''))) = 0
FROM (
  SELECT machineid_match(h.id, h.line, :line, (SELECT n FROM host_count),
                         (SELECT n FROM host_piece_kinds WHERE kind = 'identity'), (SELECT n FROM host_piece_kinds WHERE kind = 'adapter')) AS m
  FROM hosts AS h
  WHERE h.id IN (SELECT host FROM host_evidence
                 WHERE piece IN (SELECT value FROM json_each(machineid_evidence(coalesce(:line, '')))))
);
UPDATE temp.enrolment SET newest_line = (SELECT line FROM hosts WHERE id = newest), host_label = (SELECT label FROM hosts WHERE id = newest)
WHERE outcome = 'known';
INSERT INTO hosts (label, line)
SELECT CASE WHEN outcome = 'known' THEN coalesce(host_label, nullif(:label, '')) ELSE nullif(:label, '') END, :line
FROM temp.enrolment
WHERE (outcome = 'new' AND NOT identifies_nothing) OR (outcome = 'known' AND newest_line <> :line)
   OR instr(',' || coalesce(:also, '') || ',', ',' || outcome || ',') > 0;
SELECT outcome,
       CASE WHEN changes() = 1 THEN CASE WHEN outcome = 'known' THEN 'host-row' ELSE 'new-host' END
            WHEN outcome = 'known' THEN 'unchanged' ELSE 'not-enrolled' END AS enrolled,
       CASE WHEN changes() = 1 THEN last_insert_rowid() WHEN outcome = 'known' THEN newest END AS id,
       CASE WHEN outcome = 'known' THEN newest END AS host_row
FROM temp.enrolment;
COMMIT;
