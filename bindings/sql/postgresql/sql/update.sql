-- A database of 1.2.0 with an index on the evidence, taken to the current
-- version by ALTER EXTENSION UPDATE: the index still finds the candidates,
-- and the match and the reconcile run over it.
CREATE EXTENSION machineid VERSION '1.2.0';
CREATE TABLE hosts (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, line text NOT NULL);
CREATE INDEX hosts_evidence ON hosts USING gin (machineid_evidence(line));
INSERT INTO hosts (line) VALUES ('6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x'), ('6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x');
SELECT extversion FROM pg_extension WHERE extname = 'machineid';
ALTER EXTENSION machineid UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'machineid';
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT id FROM hosts WHERE machineid_evidence(line) && machineid_evidence('6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x');
SELECT (m).outcome, (m).hosts
FROM (SELECT machineid_match(id, line, '6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x', 2) AS m FROM hosts
      WHERE machineid_evidence(line) && machineid_evidence('6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x')) AS s;
SELECT jsonb_array_length(machineid_reconcile(id, line ORDER BY id)) FROM hosts;
RESET enable_seqscan;
DROP TABLE hosts;
DROP EXTENSION machineid;
