-- A shard of a store partitioned over several PostgreSQL servers: its part
-- of hosts, with the GIN index on the evidence, so that the coordinator's
-- match finds its candidates here (postgresql_coordinator.sql). On each
-- shard server, with the role the coordinator reaches the shard as (its
-- -v user):
--   psql -h SHARD -d fleet -v user=fleet -f postgresql_shard.sql
-- Run as that role, it owns hosts; run as another (a superuser, say), it
-- grants that role what the coordinator's queries do on hosts (SELECT,
-- INSERT, UPDATE, DELETE): without either, the coordinator's first load
-- fails with "permission denied for table hosts". Without -v user, the
-- role that runs it is the one the coordinator must reach it as.
-- The ids are the coordinator's, given by its sequence.
\set ON_ERROR_STOP on
CREATE EXTENSION IF NOT EXISTS machineid;
CREATE TABLE IF NOT EXISTS hosts (
  id    bigint PRIMARY KEY,
  label text,
  line  text NOT NULL
);
-- Without GIN's pending list (fastupdate off): every match of the
-- coordinator waits for its slowest shard, and a list of rows not yet
-- merged into the index is read whole by every search until a VACUUM of
-- the shard (or autovacuum, after enough changes) merges it. Rows go into
-- the index as they are written; after a bulk load, VACUUM ANALYZE hosts.
CREATE INDEX IF NOT EXISTS hosts_evidence ON hosts USING gin (machineid_evidence(line)) WITH (fastupdate = off);
CREATE INDEX IF NOT EXISTS hosts_evidence_pairs ON hosts USING gin (machineid_evidence_pairs(line)) WITH (fastupdate = off);
-- The rows of this shard that hold each piece, kept by triggers, whose
-- sums over the shards are the store's identity and adapter pieces (the
-- coordinator's host_pieces, machineid_stored_pieces).
CREATE TABLE IF NOT EXISTS host_pieces (piece text PRIMARY KEY, lines bigint NOT NULL);
CREATE OR REPLACE TRIGGER hosts_pieces_added AFTER INSERT ON hosts REFERENCING NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_removed AFTER DELETE ON hosts REFERENCING OLD TABLE AS removed
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_changed AFTER UPDATE ON hosts REFERENCING OLD TABLE AS removed NEW TABLE AS added
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
CREATE OR REPLACE TRIGGER hosts_pieces_emptied AFTER TRUNCATE ON hosts
  FOR EACH STATEMENT EXECUTE FUNCTION machineid_count_pieces('host_pieces');
\if :{?user}
GRANT SELECT, INSERT, UPDATE, DELETE ON hosts TO :"user";
GRANT SELECT, INSERT, UPDATE, DELETE ON host_pieces TO :"user";
\endif
