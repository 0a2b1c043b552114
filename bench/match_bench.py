"""The match among N stored lines (1,000,000 by default), side by side in
one run, each with the chance weighed: the PostgreSQL extension with its GIN
index and the one-call match query; PostgreSQL calling machineid_verdict on
every row, as without the index; SQLite with the index table, and its
machineid_match over every row; the inspector's --match over the file; and
the library's index held by a program (Python over the C store). Per query,
the median and the 99th percentile, on a held connection for the databases
(pgbench with a script of the match query for PostgreSQL); the time to load
and index the rows; and the outcomes the presented lines get. Figures only:
nothing here is asserted.

usage: /usr/bin/python3 match_bench.py BUILD_DIR [N [M [postgresql]]]
(postgresql: that part alone; Debian's Python,
whose sqlite3 loads extensions; a build with the benchmarks and the SQL
extensions; runs a PostgreSQL server of its own)"""
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "sql"))
import pg_cluster  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "examples", "sql")


def example(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def figures(ms):
    ms = sorted(ms)
    return statistics.median(ms), ms[min(len(ms) - 1, int(len(ms) * 0.99))]


def row(name, ms, note=""):
    median, p99 = figures(ms)
    print("%-44s %8d %12.3f %12.3f  %s" % (name, len(ms), median, p99, note), flush=True)
    return median


PGBENCH_SCAN = r"""\set n random(1, {m})
SELECT id FROM hosts WHERE machineid_verdict(line, (SELECT line FROM presented WHERE n = :n)) = 'same-host';
"""


def documented_match(line):
    """The documented match's statement (the file's SELECT, up to its end),
    for the line given."""
    query = example("postgresql_match.sql")
    start = query.index("\nSELECT") + 1
    return query[start:query.index(";", start) + 1].replace(":'line'", "'%s'" % line) + "\n"


def psql_times(pg, lines):
    """The documented match of each line on one connection, in ms."""
    script = "\\timing on\n" + "".join("\\set line '%s'\n\\i %s\n" % (line, os.path.join(EXAMPLES, "postgresql_match.sql"))
                                      for line in lines)
    _, out, _ = pg.psql(script)
    return [float(t.split()[1]) for t in out.splitlines() if t.startswith("Time: ")]


def pgbench(pg, script, transactions, work):
    path = os.path.join(work, "script.sql")
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, 0o644)
    log = os.path.join(pg.root, "bench")
    for name in os.listdir(pg.root):
        if name.startswith("bench"):
            os.unlink(os.path.join(pg.root, name))
    run = pg.pgbench(["-n", "-c", "1", "-t", str(transactions), "-f", path, "-l", "--log-prefix=" + log, "postgres"])
    if run.returncode != 0:
        raise SystemExit("pgbench failed: " + run.stderr)
    ms = []
    for name in os.listdir(pg.root):
        if name.startswith("bench"):
            with open(os.path.join(pg.root, name)) as f:
                ms += [int(line.split()[2]) / 1000.0 for line in f]
    return ms


def outcomes(found, lines):
    """The outcomes of the changed stored hosts (the even presented lines)
    and of the new ones (the odd)."""

    def count(part):
        tally = {}
        for o in part:
            tally[o] = tally.get(o, 0) + 1
        return ", ".join("%s %d" % kv for kv in sorted(tally.items()))
    return "changed stored hosts: %s; new hosts: %s" % (count(found[0::2]), count(found[1::2]))


def main(build, n=1000000, m=1000, only=None):
    work = tempfile.mkdtemp(prefix="machineid-bench-")
    os.chmod(work, 0o755)
    stored, presented = os.path.join(work, "stored.txt"), os.path.join(work, "presented.txt")
    subprocess.run([os.path.join(build, "bench", "fleet_gen"), stored, presented, str(n), str(m)], check=True)
    os.chmod(stored, 0o644)
    os.chmod(presented, 0o644)
    lines = [line.strip() for line in open(presented)]
    print("%d stored lines, %d presented lines (half changed stored hosts, half new)" % (n, m))
    print("%-44s %8s %12s %12s" % ("", "queries", "median ms", "p99 ms"))

    pg = pg_cluster.Cluster(os.path.join(build, "postgresql"), os.path.join(HERE, "..", "bindings", "sql", "postgresql"))
    try:
        csv = os.path.join(work, "stored.csv")
        with open(stored) as f, open(csv, "w") as out:
            for text in f:
                line, label = text.split()
                out.write("%s,%s\n" % (label, line))
        os.chmod(csv, 0o644)
        start = time.monotonic()
        pg.psql("CREATE EXTENSION machineid;\nCREATE TABLE hosts (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, label text, "
                "line text NOT NULL);\n\\copy hosts (label, line) FROM '%s' WITH (FORMAT csv)\n" % csv)
        loaded = time.monotonic() - start
        pg.psql("SET maintenance_work_mem = '512MB';\nCREATE INDEX hosts_evidence ON hosts USING gin (machineid_evidence(line));\n"
                "ANALYZE hosts;\n")
        pg.psql("CREATE TABLE presented (n serial PRIMARY KEY, line text NOT NULL);\n"
                "\\copy presented (line) FROM '%s'\nANALYZE presented;\n" % presented)
        indexed = time.monotonic() - start
        print("%-44s %s" % ("PostgreSQL: load and index", "%.1f s to load, %.1f s with the GIN index" % (loaded, indexed)))
        start = time.monotonic()
        pg.psql("SET maintenance_work_mem = '512MB';\nCREATE INDEX hosts_evidence_pairs ON hosts USING gin "
                "(machineid_evidence_pairs(line));\nVACUUM ANALYZE hosts;\n")
        print("%-44s %.1f s" % ("PostgreSQL: the index of pairs", time.monotonic() - start))
        start = time.monotonic()
        pg.psql("SET work_mem = '1GB';\nCREATE TABLE host_pieces (piece text PRIMARY KEY, lines bigint NOT NULL);\n"
                "INSERT INTO host_pieces SELECT piece, count(*) FROM hosts, unnest(machineid_evidence(line)) AS piece GROUP BY piece;\n"
                "VACUUM ANALYZE host_pieces;\n")
        print("%-44s %.1f s" % ("PostgreSQL: the counts of pieces", time.monotonic() - start))
        # The documented query as printed, the presented line a literal, one
        # after the other on one connection (psql's own timing of each).
        _, plan, _ = pg.psql("EXPLAIN (COSTS OFF) " + documented_match(lines[0]))
        uses = "GIN index used" if "Bitmap Index Scan on hosts_evidence" in plan else "index NOT used"
        gin = row("PostgreSQL, GIN index (psql, 1 connection)", psql_times(pg, lines), uses)
        indexed_outcomes = []
        for name, counts in (("counted through the index", ""), ("the table of counts", ", piece_counts => 'host_pieces'")):
            script = "\\timing on\n" + "".join("\\set line '%s'\nSELECT outcome FROM machineid_match_indexed('hosts', :'line'%s);\n"
                                                  % (line, counts) for line in lines)
            _, out, _ = pg.psql(script)
            row("PostgreSQL, match_indexed, " + name, [float(t.split()[1]) for t in out.splitlines() if t.startswith("Time: ")])
            indexed_outcomes.append([t for t in out.splitlines() if t and not t.startswith("Time: ")])
        scan = row("PostgreSQL, machineid_verdict on every row", pgbench(pg, PGBENCH_SCAN.format(m=m), 10, work))
        print("%-44s %.0f times faster" % ("PostgreSQL: index against the scan", scan / gin))
        # The outcomes of the presented lines, as the one-call query gives them.
        script = "".join("\\set line '%s'\n\\i %s\n" % (line, os.path.join(EXAMPLES, "postgresql_match.sql")) for line in lines)
        _, out, _ = pg.psql(script)
        found = [r.split("|")[0] for r in out.splitlines()]
        print("%-44s %s" % ("PostgreSQL: outcomes", outcomes(found, lines)))
        print("%-44s %s" % ("PostgreSQL: indexed outcomes the same", all(found == o for o in indexed_outcomes)))
    finally:
        pg.stop()

    if only == "postgresql":
        subprocess.run(["rm", "-rf", work])
        return
    db_path = os.path.join(work, "hosts.db")
    db = sqlite3.connect(db_path)
    db.enable_load_extension(True)
    db.load_extension(os.path.join(build, "mod_machineid"))
    db.executescript("".join(t for t in example("sqlite_schema.sql").splitlines(keepends=True) if not t.startswith(".")))
    start = time.monotonic()
    with open(stored) as f:
        db.executemany("INSERT INTO hosts (label, line) VALUES (?, ?)", (tuple(reversed(t.split())) for t in f))
    db.commit()
    print("%-44s %.1f s" % ("SQLite: load with the index table", time.monotonic() - start))
    query = example("sqlite_match.sql")
    ms = []
    for line in lines:
        t = time.perf_counter()
        db.execute(query, {"line": line}).fetchone()
        ms.append((time.perf_counter() - t) * 1000)
    indexed = row("SQLite, index table (one connection)", ms)
    scan_query = query[:query.index("  FROM hosts AS h")] + "  FROM hosts AS h\n);\n"
    ms = []
    for line in lines[:10]:
        t = time.perf_counter()
        db.execute(scan_query, {"line": line}).fetchone()
        ms.append((time.perf_counter() - t) * 1000)
    scan = row("SQLite, machineid_match over every row", ms)
    print("%-44s %.0f times faster" % ("SQLite: index against the scan", scan / indexed))

    inspector = os.path.join(build, "getmachineid-inspect")
    ms = []
    for line in lines[:40]:
        t = time.perf_counter()
        subprocess.run([inspector, "--match", line, stored], stdout=subprocess.DEVNULL, check=False)
        ms.append((time.perf_counter() - t) * 1000)
    whole = row("getmachineid-inspect --match over the file", ms)
    # The library's index, built once, as a program that matches many lines
    # against one store holds it.
    sys.path.insert(0, os.path.join(HERE, "..", "bindings", "python"))
    import ctypes
    ctypes.CDLL(os.path.join(build, "libmachineid.so.1"))  # found by its name from now on
    import machineid
    start = time.monotonic()
    with open(stored) as f:
        store = machineid.Store(tuple(reversed(t.split())) for t in f)
    print("%-44s %.1f s" % ("Python over the C store: index built", time.monotonic() - start))
    ms = []
    for line in lines:
        t = time.perf_counter()
        store.match(line)
        ms.append((time.perf_counter() - t) * 1000)
    held = row("Python over the C store: a match", ms)
    print("%-44s %.0f times faster" % ("the held index against the inspector's scan", whole / held))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1], *(int(a) for a in sys.argv[2:4]), *sys.argv[4:5])
