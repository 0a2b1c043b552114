"""Enrolment at a fleet's size, side by side in one run (figures only:
nothing here is asserted). W writers at once (8 by default), L lines each
(10,000), into a store of N rows (100,000): the fleet generator's stored
lines, and its presented ones (half changed lines of stored hosts, half
new hosts) dealt to the writers.
- the file store: each writer a process holding machineid.StoreFile, one
  line a call (the licence server's way: match, append, fdatasync, under
  the file's lock); and each writer one inspector run of its L lines;
- PostgreSQL: each writer a pgbench client running the documented
  enrolment (postgresql_enroll.sql's statements) one line a transaction;
- SQLite: each writer a process running sqlite_enroll.sql's statements
  through Python's sqlite3 module, one line a BEGIN IMMEDIATE transaction;
- the documented match on a store partitioned over three servers through a
  coordinator, against one server of the same N rows (pgbench, one client).
Lines a second over all writers, and the p50 and p99 of one line.

usage: /usr/bin/python3 enrol_bench.py BUILD_DIR [N [L [W]]]
(a build with the benchmarks and the SQL extensions; PYTHONPATH names
python/ and LD_LIBRARY_PATH the build; runs PostgreSQL servers of its own)"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "sql"))
import pg_cluster  # noqa: E402

EXAMPLES = pg_cluster.EXAMPLES
example = pg_cluster.example


def row(name, lines, seconds, ms):
    ms = sorted(ms)
    p = (lambda q: ms[min(len(ms) - 1, int(q * len(ms)))]) if ms else (lambda q: float("nan"))
    print("%-58s %9.0f lines/s  p50 %7.2f ms  p99 %7.2f ms" % (name, lines / seconds, p(0.5), p(0.99)))


# A writer holding a StoreFile: one line a call; prints each call's ms.
FILE_WRITER = r"""
import sys, time, machineid
store = machineid.StoreFile(sys.argv[1])
lines = [t.split()[0] for t in open(sys.argv[2]) if t.strip()]
out = []
for line in lines:
    t = time.perf_counter()
    store.enroll([line])
    out.append("%.4f" % ((time.perf_counter() - t) * 1000))
print("\n".join(out))
"""

# A writer into SQLite: sqlite_enroll.sql's statements, one line a
# transaction; prints each line's ms.
SQLITE_WRITER = r"""
import sqlite3, sys, time
db, module, script, lines = sys.argv[1], sys.argv[2], open(sys.argv[3]).read(), [t.split()[0] for t in open(sys.argv[4]) if t.strip()]
con = sqlite3.connect(db, timeout=600, isolation_level=None)
con.enable_load_extension(True)
con.load_extension(module)
body = "".join(l for l in script.splitlines(keepends=True) if not l.startswith("."))
statements = [s for s in (x.strip() for x in body.split(";\n")) if s and not all(t.startswith("--") for t in s.splitlines())]
out = []
for line in lines:
    t = time.perf_counter()
    for s in statements:
        con.execute(s, {"line": line, "label": "bench", "also": ""}).fetchall()
    out.append("%.4f" % ((time.perf_counter() - t) * 1000))
print("\n".join(out))
"""

# The documented enrolment as a pgbench script, a presented line drawn at
# random (a host may come to several writers), given to the statements as
# a parameter (pgbench -M extended), as psql's :'line' is a literal: either
# is sent to the shards, where a subquery would not be.
PGBENCH_ENROLL = r"""
\set n random(1, {total})
SELECT line AS pline FROM presented WHERE n = :n \gset
BEGIN;
SELECT pg_advisory_xact_lock(1835624521, 'hosts'::regclass::oid::int);
WITH decided AS (
  SELECT (m).outcome, (m).hosts[1] AS newest, cardinality(machineid_evidence(:pline)) = 0 AS nothing
  FROM (SELECT machineid_match(id, line, :pline, (SELECT machineid_stored_lines('hosts'))) AS m
        FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:pline)) AS matched
), host AS (
  SELECT d.*, h.line AS newest_line, h.label AS host_label
  FROM decided AS d LEFT JOIN hosts AS h ON d.outcome = 'known' AND h.id = d.newest
)
INSERT INTO hosts (label, line)
SELECT CASE WHEN outcome = 'known' THEN host_label ELSE 'bench' END, :pline
FROM host
WHERE (outcome = 'new' AND NOT nothing) OR (outcome = 'known' AND newest_line <> :pline);
COMMIT;
"""

PGBENCH_MATCH = r"""
\set n random(1, {count})
SELECT line AS pline FROM presented WHERE n = :n \gset
SELECT (m).outcome FROM (
  SELECT machineid_match(id, line, :pline, (SELECT machineid_stored_lines('hosts'))) AS m
  FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:pline)) AS s;
"""


def pgbench(pg, database, script, clients, transactions, work, name):
    """(seconds, [ms a transaction]) of pgbench running script; a
    transaction's time includes drawing its line."""
    path = os.path.join(work, name + ".pgbench")
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o644)
    logs = os.path.join(work, name + "-log")
    os.makedirs(logs, exist_ok=True)
    os.chmod(logs, 0o777)
    start = time.monotonic()
    cmd = [os.path.join(pg.bin, "pgbench"), "-h", pg.socket, "-p", str(pg.port), "-U", "postgres", "-n", "-M", "extended", "-f", path, "-c", str(clients),
           "-j", str(clients), "-t", str(transactions), "-l", "--log-prefix=" + os.path.join(logs, "log"), database]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=7200, cwd=logs)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        raise SystemExit("pgbench: " + run.stderr)
    ms = []
    for name in os.listdir(logs):
        with open(os.path.join(logs, name)) as f:
            ms += [int(t.split()[2]) / 1000 for t in f if t.strip()]
    return seconds, ms


def writers(cmds, statuses=(0,)):
    """Runs the commands at once: (seconds, [ms of each line of every one]);
    a status not among statuses stops the run."""
    start = time.monotonic()
    children = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for c in cmds]
    ms = []
    for child in children:
        out, err = child.communicate(timeout=7200)
        if child.returncode not in statuses:
            raise SystemExit("a writer failed (%d): %s" % (child.returncode, err))
        ms += [float(t) for t in out.split()] if out and not out.startswith("{") else []
    return time.monotonic() - start, ms


def main(build, n=100000, per=10000, count=8):
    n, per, count = int(n), int(per), int(count)
    inspector = os.path.join(build, "getmachineid-inspect")
    module = os.path.join(build, "mod_machineid.so")
    work = tempfile.mkdtemp(prefix="machineid-enrol-bench-")
    os.chmod(work, 0o755)
    stored, presented = os.path.join(work, "stored.txt"), os.path.join(work, "presented.txt")
    subprocess.run([os.path.join(build, "bench", "fleet_gen"), stored, presented, str(n), str(per * count)], check=True)
    lines = [t.split()[0] for t in open(presented) if t.strip()]
    shares = []
    for w in range(count):
        path = os.path.join(work, "share-%d.txt" % w)
        with open(path, "w") as f:
            f.write("".join(line + "\n" for line in lines[w * per:(w + 1) * per]))
        os.chmod(path, 0o644)
        shares.append(path)
    for f in (stored, presented):
        os.chmod(f, 0o644)
    print("%d writers at once, %d lines each, into a store of %d rows (half changed stored hosts, half new)" % (count, per, n))

    def fresh(name):
        path = os.path.join(work, name)
        subprocess.run(["cp", stored, path], check=True)
        return path

    store = fresh("file-store.txt")
    seconds, ms = writers([[sys.executable, "-c", FILE_WRITER, store, share] for share in shares])
    row("file store, machineid.StoreFile, one line a call", per * count, seconds, ms)
    store = fresh("file-store-runs.txt")
    seconds, _ = writers([[inspector, "--json=short", "--enroll", share, store] for share in shares], (0, 3))
    row("file store, getmachineid-inspect --enroll LINES, one run", per * count, seconds, [])

    # SQLite: the store loaded by the documented load, then the writers.
    db = os.path.join(work, "fleet.db")
    with open(stored) as f:
        subprocess.run(["sqlite3", db, ".load %s" % module, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"),
                        ".read %s" % os.path.join(EXAMPLES, "sqlite_load.sql")], stdin=f, check=True, timeout=3600)
    subprocess.run(["sqlite3", db, "PRAGMA journal_mode=WAL;"], check=True, capture_output=True)
    seconds, ms = writers([[sys.executable, "-c", SQLITE_WRITER, db, module, os.path.join(EXAMPLES, "sqlite_enroll.sql"), share]
                           for share in shares])
    row("SQLite (WAL), sqlite_enroll.sql, one line a transaction", per * count, seconds, ms)

    # PostgreSQL: one server, and three shards behind a coordinator.
    servers = []
    try:
        single = pg_cluster.Cluster(os.path.join(build, "postgresql"), os.path.join(HERE, "..", "bindings", "sql", "postgresql"))
        servers.append(single)
        single.psql("CREATE DATABASE fleet;")
        single.psql(example("postgresql_schema.sql"), database="fleet")
        presented_rows = "".join("%d,%s\n" % (k + 1, line) for k, line in enumerate(lines))

        def load(database):
            """The stored lines by the documented load, and the presented
            lines in a table the scripts draw from."""
            psql = ["psql", "-X", "-q", "-h", single.socket, "-U", "postgres", "-d", database]
            with open(stored) as f:
                subprocess.run(psql + ["-f", os.path.join(EXAMPLES, "postgresql_load.sql")], stdin=f, check=True, timeout=3600)
            subprocess.run(psql + ["-c", "CREATE TABLE presented (n int PRIMARY KEY, line text);"], check=True)
            subprocess.run(psql + ["-c", "\\copy presented FROM pstdin WITH (FORMAT csv)"], input=presented_rows, text=True, check=True)
            single.psql("VACUUM ANALYZE;", database=database)
        load("fleet")
        seconds, ms = pgbench(single, "fleet", PGBENCH_MATCH.format(count=len(lines)), 1, 2000, work, "match-single")
        row("PostgreSQL, one server: the documented match, one client", 2000, seconds, ms)
        shards = [pg_cluster.Cluster(os.path.join(build, "postgresql"), os.path.join(HERE, "..", "bindings", "sql", "postgresql"),
                                     loopback=True) for _ in range(3)]
        servers += shards
        single.psql("CREATE DATABASE coordinated;")
        pg_cluster.partitioned(single, "coordinated", shards)
        single.psql("ALTER SERVER machineid_shard1 OPTIONS (ADD batch_size '1000'); ALTER SERVER machineid_shard2 OPTIONS (ADD batch_size "
                    "'1000'); ALTER SERVER machineid_shard3 OPTIONS (ADD batch_size '1000');", database="coordinated")
        load("coordinated")
        for shard in shards:
            shard.psql("VACUUM ANALYZE;", database="coordinated")
        seconds, ms = pgbench(single, "coordinated", PGBENCH_MATCH.format(count=len(lines)), 1, 2000, work, "match-shards")
        row("PostgreSQL, three shards behind a coordinator: the match", 2000, seconds, ms)
        seconds, ms = pgbench(single, "fleet", PGBENCH_ENROLL.format(total=len(lines)), count, per, work, "enrol-single")
        row("PostgreSQL, one server: postgresql_enroll.sql, a line each", per * count, seconds, ms)
    finally:
        for server in servers:
            server.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(*sys.argv[1:])
