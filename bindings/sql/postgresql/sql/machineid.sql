-- The extension's functions, types and aggregates on lines whose story is
-- known: the worked example's host (6eWH, W2iu), the host moved after a
-- bridge came up ahead (6eWH, oOwa, W2iu), a clone (6eWH, Da6E), a
-- re-image (ZZZZ, W2iu, AAAA) and a line that identifies nothing.
CREATE EXTENSION machineid;
\set worked '6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
\set moved '6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x'
\set clone '6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'
\set reimage 'ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x'
\set nothing 'L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'

-- The comparison, the rules and the evidence.
SELECT machineid_verdict(:'worked', :'moved'), machineid_verdict(:'worked', :'clone'), machineid_verdict(:'nothing', :'nothing');
SELECT machineid_accepts(:'worked', :'moved', 'identity+1'), machineid_accepts(:'worked', :'clone', 'identity+1'),
       machineid_accepts(:'worked', :'clone', 'identity');
SELECT machineid_evidence(:'moved'), machineid_evidence(:'nothing');
SELECT machineid_compare(:'worked', :'moved') -> 'shared' AS shared, machineid_compare(:'worked', :'moved') ->> 'verdict' AS verdict;
SELECT * FROM machineid_judge(:'worked', :'reimage');

-- NULL in, NULL out.
SELECT machineid_verdict(NULL, :'worked') IS NULL, machineid_evidence(NULL) IS NULL, machineid_accepts(:'worked', :'worked', NULL) IS NULL;

-- Errors say what is wrong and where.
\set VERBOSITY terse
SELECT machineid_evidence('abc');
SELECT machineid_verdict(:'worked', 'abc');
SELECT machineid_accepts(:'worked', :'worked', 'most');
SELECT machineid_evidence(:'worked', '');
SELECT machineid_evidence('6eWH-AAAA-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x');
\set VERBOSITY default

-- A store with its GIN index, matched and reconciled: the host stored three
-- times (rows 1, 3 and 6) is known with its rows, the newest first.
CREATE TABLE hosts (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, label text, line text NOT NULL);
CREATE INDEX hosts_evidence ON hosts USING gin (machineid_evidence(line));
INSERT INTO hosts (label, line) VALUES ('web-1', :'worked'), ('vm-7', :'clone'), ('web-1 later', :'moved'), (NULL, :'reimage'),
  ('empty', :'nothing'), ('web-1 again', :'worked');
SELECT machineid_stored_lines('hosts');
SELECT (m).outcome, (m).hosts, (m).judged, (m).possibly, (m).chance < 0.01 AS stands
FROM (SELECT machineid_match(id, line, :'moved', 6) AS m FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:'moved')) AS s;
SELECT (m).outcome, (m).hosts, (m).possibly, (m).possible_host
FROM (SELECT machineid_match(id, line, :'clone', 100000) AS m FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:'clone')
      AND id <> 2) AS s;
SELECT (machineid_match(id, line, :'nothing', 6)).outcome FROM hosts WHERE false;
-- A chance bound of the caller's: among a million stored lines the moved
-- host's own row, all three of its pieces shared, has a chance of 9.1e-8
-- (the model's, each line taken as having an identity and two adapters):
-- known at 1 in a million, new
-- at 1 in a billion; a bound outside (0, 1) is an error.
SELECT bound, (SELECT (machineid_match(id, line, :'moved', 1000000, bound)).outcome FROM hosts WHERE id IN (1, 3))
FROM (VALUES (1e-6::float8), (1e-9)) AS b(bound);
\set VERBOSITY terse
SELECT (machineid_match(id, line, :'moved', 6, 1.5::float8)).outcome FROM hosts;
SELECT machineid_reconcile(id, line, 0::float8) FROM hosts;
\set VERBOSITY default
SELECT jsonb_array_length(machineid_reconcile(id, line, 1e-3::float8 ORDER BY id)) FROM hosts;
SELECT r.id, h.label, r.host, r.duplicate_of, r.clone_family, r.reimage_family, r.host_chance < 1e-4 AS sure
FROM jsonb_to_recordset((SELECT machineid_reconcile(id, line ORDER BY id) FROM hosts))
       AS r(id bigint, host bigint, duplicate_of bigint, clone_family bigint, reimage_family bigint, host_chance double precision)
JOIN hosts AS h USING (id) ORDER BY r.id;
SELECT machineid_reconcile(id, line) FROM hosts WHERE false;
\set VERBOSITY terse
SELECT machineid_reconcile(id, CASE WHEN id = 4 THEN 'abc' ELSE line END) FROM hosts;
\set VERBOSITY default

-- The indexed match: the pairs of a line's pieces, the pieces whose lines
-- must be read at a million stored lines (each taken as having an identity
-- and two adapters: 36 holders of 6eWH and 30.5 of an adapter by chance),
-- and the match over them, with the full match's outcome and hosts.
CREATE INDEX hosts_evidence_pairs ON hosts USING gin (machineid_evidence_pairs(line));
SELECT machineid_evidence_pairs(:'moved');
SELECT machineid_pieces_to_read(:'moved', '{2, 15, 15}', 1000000, ARRAY[:'worked']) AS with_a_pair,
       machineid_pieces_to_read(:'moved', '{2, 15, 15}', 1000000, '{}') AS none,
       machineid_pieces_to_read(:'moved', '{60, 15, 15}', 1000000, '{}') AS a_family;
SELECT line, outcome, hosts, judged FROM (VALUES (:'moved'), (:'clone'), (:'reimage'), (:'nothing')) AS p (line),
  LATERAL machineid_match_indexed('hosts', line, stored_lines => 1000000);
SELECT line, (m).outcome, (m).hosts, (m).judged FROM (VALUES (:'moved'), (:'clone'), (:'reimage'), (:'nothing')) AS p (line),
  LATERAL (SELECT machineid_match(id, h.line, p.line, 1000000) AS m FROM hosts AS h
           WHERE machineid_evidence(h.line) && machineid_evidence(p.line)) AS s;
SELECT machineid_match_indexed('hosts', NULL) IS NULL AS null_line;
\set VERBOSITY terse
SELECT machineid_pieces_to_read(:'moved', '{2, 15}', 1000000, '{}');
SELECT machineid_pieces_to_read(:'moved', '{2, -1, 15}', 1000000, '{}');
SELECT machineid_pieces_to_read(:'moved', '{2, NULL, 15}', 1000000, '{}');
SELECT machineid_pieces_to_read(:'moved', '{2, 15, 15}', 1000000, -1, 5, '{}');
SELECT (machineid_match(id, line, :'moved', 1000000, '{3, 15, 15}'::bigint[])).outcome FROM hosts
WHERE machineid_evidence(line) && machineid_evidence(:'moved');
SELECT machineid_match_indexed(NULL, :'moved');
\set VERBOSITY default

-- A store file's rows as the inspector reads them, and what it cannot count.
SELECT machineid_row_line(r, n) AS line, machineid_row_label(r, n) AS label
FROM (VALUES (:'worked' || E'\t web 1 \r', 1), ('  # a note', 2), ('', 3), (:'worked', 4)) AS rows (r, n);
\set VERBOSITY terse
SELECT machineid_row_line('abc x', 7);
SELECT machineid_row_label(:'worked' || E' a\x01b', 8);
SELECT machineid_row_line(:'worked' || ' ' || repeat('l', 5000), 9);
SELECT machineid_stored_lines(NULL);
SELECT machineid_stored_lines(0::regclass);
\set VERBOSITY default

-- Every function, aggregate and type of the extension has a description.
SELECT p.proname, pg_get_function_identity_arguments(p.oid)
FROM pg_depend d JOIN pg_proc p ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid
WHERE d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'machineid') AND obj_description(p.oid, 'pg_proc') IS NULL;
SELECT t.typname FROM pg_depend d JOIN pg_type t ON d.classid = 'pg_type'::regclass AND d.objid = t.oid
WHERE d.refobjid = (SELECT oid FROM pg_extension WHERE extname = 'machineid') AND obj_description(t.oid, 'pg_type') IS NULL;

DROP TABLE hosts;
DROP EXTENSION machineid;
