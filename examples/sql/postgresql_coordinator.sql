-- A store partitioned over three PostgreSQL servers, seen from a
-- coordinator as one table hosts, through the built-in postgres_fdw: its
-- rows spread by the hash of their id over one foreign table a shard, each
-- shard a server with its own part and GIN index (postgresql_shard.sql).
-- On the coordinator, as a role that may create extensions and servers:
--   psql -d fleet -v host1=10.0.0.1 -v port1=5432 -v host2=... -v port2=... \
--        -v host3=... -v port3=... -v dbname=fleet -v user=fleet \
--        -v password=... -f postgresql_coordinator.sql
-- (user and password: the role each shard is reached as; a superuser on the
-- coordinator may leave the password out where the shards trust it.) For
-- another number of shards, one server, user mapping and partition each,
-- with the modulus their number.
-- Then every documented query runs on the coordinator as on one server:
-- postgresql_load.sql, postgresql_match.sql and postgresql_enroll.sql. The
-- match's search for candidates (machineid_evidence(line) && ...) is sent to
-- each shard and answered there by its index (the extension is named in
-- each server's "extensions", so its functions may be shipped), the
-- weighing runs on the coordinator over what they send back, and the
-- store's size is the whole table's: machineid_stored_lines('hosts'), from
-- the planner's count once ANALYZE hosts has run on the coordinator (it
-- asks each shard), all rows counted before; its identity and adapter
-- pieces the sums of the shards' host_pieces. The enrolment's lock is the
-- coordinator's, so enrollers through one coordinator take their turns;
-- ids come from the coordinator's sequence.
\set ON_ERROR_STOP on
\if :{?password}
\else
\set password ''
\endif
CREATE EXTENSION IF NOT EXISTS machineid;
CREATE EXTENSION IF NOT EXISTS postgres_fdw;
-- What is given goes into the servers' options as quoted values, never as
-- SQL of its own.
CREATE TEMP TABLE shards (n int, host text, port text, dbname text);
INSERT INTO shards VALUES (1, :'host1', :'port1', :'dbname'), (2, :'host2', :'port2', :'dbname'), (3, :'host3', :'port3', :'dbname');
DO $$
DECLARE
  s record;
BEGIN
  FOR s IN SELECT * FROM shards ORDER BY n LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_foreign_server WHERE srvname = 'machineid_shard' || s.n) THEN
      EXECUTE format('CREATE SERVER %I FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host %L, port %L, dbname %L, extensions %L, async_capable %L)',
                     'machineid_shard' || s.n, s.host, s.port, s.dbname, 'machineid', 'true');
    END IF;
  END LOOP;
END
$$;
CREATE TEMP TABLE mapping (usr text, pw text);
INSERT INTO mapping VALUES (:'user', :'password');
DO $$
DECLARE
  m record;
  n int;
BEGIN
  SELECT * INTO m FROM mapping;
  FOR n IN 1..3 LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_user_mappings WHERE srvname = 'machineid_shard' || n AND usename = current_user) THEN
      IF m.pw = '' THEN
        EXECUTE format('CREATE USER MAPPING FOR CURRENT_USER SERVER %I OPTIONS (user %L)', 'machineid_shard' || n, m.usr);
      ELSE
        EXECUTE format('CREATE USER MAPPING FOR CURRENT_USER SERVER %I OPTIONS (user %L, password %L)', 'machineid_shard' || n, m.usr, m.pw);
      END IF;
    END IF;
  END LOOP;
END
$$;
CREATE SEQUENCE IF NOT EXISTS hosts_id_seq;
CREATE TABLE IF NOT EXISTS hosts (
  id    bigint NOT NULL DEFAULT nextval('hosts_id_seq'),
  label text,
  line  text NOT NULL
) PARTITION BY HASH (id);
ALTER SEQUENCE hosts_id_seq OWNED BY hosts.id;
CREATE FOREIGN TABLE IF NOT EXISTS hosts_shard1 PARTITION OF hosts FOR VALUES WITH (MODULUS 3, REMAINDER 0)
  SERVER machineid_shard1 OPTIONS (table_name 'hosts');
CREATE FOREIGN TABLE IF NOT EXISTS hosts_shard2 PARTITION OF hosts FOR VALUES WITH (MODULUS 3, REMAINDER 1)
  SERVER machineid_shard2 OPTIONS (table_name 'hosts');
CREATE FOREIGN TABLE IF NOT EXISTS hosts_shard3 PARTITION OF hosts FOR VALUES WITH (MODULUS 3, REMAINDER 2)
  SERVER machineid_shard3 OPTIONS (table_name 'hosts');
-- The shards' rows per piece, all of them: machineid_stored_pieces('host_pieces')
-- sums the store's identity and adapter pieces over the shards.
CREATE FOREIGN TABLE IF NOT EXISTS host_pieces_shard1 (piece text, lines bigint) SERVER machineid_shard1 OPTIONS (table_name 'host_pieces');
CREATE FOREIGN TABLE IF NOT EXISTS host_pieces_shard2 (piece text, lines bigint) SERVER machineid_shard2 OPTIONS (table_name 'host_pieces');
CREATE FOREIGN TABLE IF NOT EXISTS host_pieces_shard3 (piece text, lines bigint) SERVER machineid_shard3 OPTIONS (table_name 'host_pieces');
CREATE OR REPLACE VIEW host_pieces AS
  SELECT piece, lines FROM host_pieces_shard1 UNION ALL SELECT piece, lines FROM host_pieces_shard2
  UNION ALL SELECT piece, lines FROM host_pieces_shard3;
DROP TABLE shards, mapping;
