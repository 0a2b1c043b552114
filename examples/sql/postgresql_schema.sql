-- Stored lines in PostgreSQL, with a GIN expression index on their
-- evidence: the pieces of each line ('identity:6eWH', 'adapter:W2iu'). Two
-- lines can only be one host, or a clone or re-image of one another, when
-- they share a piece, so a match finds its candidates with && through the
-- index. For app lines of one app ID, index machineid_evidence(line, 'APP-ID')
-- and use the same expression in the match.
-- In psql (psql -d fleet -f postgresql_schema.sql): it stops at its first
-- error, and may be run again over a database that has it. The extension
-- is trusted: a database owner without superuser creates it.
\set ON_ERROR_STOP on
CREATE EXTENSION IF NOT EXISTS machineid;

CREATE TABLE IF NOT EXISTS hosts (
  id    bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,  -- in the order stored: the last tie-break
  label text,
  line  text NOT NULL
);
-- The index holds what machineid_evidence() gave when each row was
-- written: an update of the extension whose notes say the evidence changed
-- needs REINDEX INDEX hosts_evidence.
CREATE INDEX IF NOT EXISTS hosts_evidence ON hosts USING gin (machineid_evidence(line));
-- The pairs of pieces of each line, for machineid_match_indexed('hosts',
-- line), the match of a store of millions: it reads the lines that share
-- two pieces or more with the presented line, and of those that share one
-- only the ones that can change the outcome (for app lines,
-- machineid_evidence_pairs(line, 'APP-ID')).
CREATE INDEX IF NOT EXISTS hosts_evidence_pairs ON hosts USING gin (machineid_evidence_pairs(line));
-- The rows that hold each piece, kept by triggers as lines are stored, so
-- that machineid_match_indexed('hosts', line, piece_counts => 'host_pieces')
-- takes them from here rather than counting them through the index (which
-- visits each row's page). Made after lines were stored, fill it once:
--   INSERT INTO host_pieces SELECT piece, count(*) FROM hosts, unnest(machineid_evidence(line)) AS piece GROUP BY piece;
CREATE TABLE IF NOT EXISTS host_pieces (piece text PRIMARY KEY, lines bigint NOT NULL);
CREATE OR REPLACE TRIGGER hosts_pieces_added AFTER INSERT ON hosts REFERENCING NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_removed AFTER DELETE ON hosts REFERENCING OLD TABLE AS removed
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_changed AFTER UPDATE ON hosts REFERENCING OLD TABLE AS removed NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_emptied AFTER TRUNCATE ON hosts
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
