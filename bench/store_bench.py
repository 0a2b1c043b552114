"""The stored lines' tools at a fleet's size, side by side in one run
(figures only: nothing here is asserted):
- the inspector matching M presented lines (10,000 by default) against N
  stored (1,000,000) in one run, against single runs (--match LINE STORE,
  one a line, timed for a few and counted per line);
- the reconcile of the N stored lines: the inspector's --reconcile (wall
  time, peak memory) and the documented PostgreSQL query (wall time, the
  backend's peak memory);
- loading the N rows through the documented paths: sqlite_load.sql
  (.import) and postgresql_load.sql (\\copy), each with the schema's index.

usage: /usr/bin/python3 store_bench.py BUILD_DIR [N [M]]
(a build with the benchmarks and the SQL extensions; runs a PostgreSQL
server of its own)"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "sql"))
import pg_cluster  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "examples", "sql")


class Run:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def timed(cmd, stdin=None):
    """(seconds, the child's own peak memory in MiB, its run)."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.monotonic()
        child = subprocess.Popen(cmd, stdin=stdin, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return seconds, usage.ru_maxrss / 1024, Run(child.returncode, out.read(), err.read())


def main(build, n=1000000, m=10000):
    n, m = int(n), int(m)
    inspector = os.path.join(build, "getmachineid-inspect")
    work = tempfile.mkdtemp(prefix="machineid-store-bench-")
    os.chmod(work, 0o755)
    stored, presented = os.path.join(work, "stored-lines.txt"), os.path.join(work, "presented.txt")
    subprocess.run([os.path.join(build, "bench", "fleet_gen"), stored, presented, str(n), str(m)], check=True)
    for f in (stored, presented):
        os.chmod(f, 0o644)
    print("%d stored lines, %d presented lines (half changed stored hosts, half new)" % (n, m))

    # Many lines in one run, against single runs.
    seconds, peak, run = timed([inspector, "--match", presented, stored, "--json=short"])
    assert run.returncode in (0, 1, 3), run.stderr
    results = run.stdout.count("\n")
    print("%-52s %8.1f s  %6.0f MiB  %d results, %.3f ms a line" % ("inspector --match LINES STORE, one run", seconds, peak, results,
                                                                    seconds * 1000 / results))
    lines = [t.split()[0] for t in open(presented) if t.strip()]
    singles = lines[:10]
    start = time.monotonic()
    for line in singles:
        subprocess.run([inspector, "--match", line, stored], capture_output=True)
    single = (time.monotonic() - start) / len(singles)
    print("%-52s %8.1f s  (%.0f ms a line, timed over %d lines)" % ("inspector --match LINE STORE, %d single runs" % m, single * m,
                                                                    single * 1000, len(singles)))
    print("%-52s %8.0f times faster" % ("many lines in one run against single runs", single * m / seconds))

    # The reconcile, in the inspector.
    seconds, peak, run = timed([inspector, "--reconcile", stored, "--json=short"])
    assert run.returncode == 0, run.stderr
    print("%-52s %8.1f s  %6.0f MiB" % ("inspector --reconcile", seconds, peak))

    # Loading through the documented paths.
    db = os.path.join(work, "fleet.db")
    with open(stored) as f:
        seconds, _, run = timed(["sqlite3", db, ".load %s" % os.path.join(build, "mod_machineid"),
                                 ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"), ".read %s" % os.path.join(EXAMPLES, "sqlite_load.sql")],
                                stdin=f)
    assert run.returncode == 0, run.stderr
    print("%-52s %8.1f s" % ("SQLite: sqlite_load.sql (.import, index table)", seconds))
    start = time.monotonic()
    run = subprocess.run(["sqlite3", db, ".load %s" % os.path.join(build, "mod_machineid"),
                          ".read %s" % os.path.join(EXAMPLES, "sqlite_reconcile.sql")], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    print("%-52s %8.1f s  %d rows" % ("SQLite: sqlite_reconcile.sql", time.monotonic() - start, run.stdout.count("\n")))

    pg = pg_cluster.Cluster(os.path.join(build, "postgresql"), os.path.join(HERE, "..", "bindings", "sql", "postgresql"))
    try:
        pg.psql("CREATE DATABASE fleet;")
        pg.psql(open(os.path.join(EXAMPLES, "postgresql_schema.sql")).read(), database="fleet")
        cmd = ["psql", "-X", "-q", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f", os.path.join(EXAMPLES, "postgresql_load.sql")]
        with open(stored) as f:
            seconds, _, run = timed(cmd, stdin=f)
        assert run.returncode == 0, run.stderr
        print("%-52s %8.1f s" % ("PostgreSQL: postgresql_load.sql (\\copy, GIN index)", seconds))
        pg.psql("ANALYZE hosts;", database="fleet")
        script = ("SELECT pg_backend_pid() AS pid \\gset\n\\setenv BACKEND :pid\n\\o /dev/null\n\\i %s\n\\o\n"
                  "\\! grep VmHWM /proc/$BACKEND/status\n"
                  % os.path.join(EXAMPLES, "postgresql_reconcile.sql"))
        start = time.monotonic()
        _, out, _ = pg.psql(script, database="fleet")
        seconds = time.monotonic() - start
        hwm = out.split()[-2] if "VmHWM" in out else "?"
        print("%-52s %8.1f s  backend peak %s MiB" % ("PostgreSQL: postgresql_reconcile.sql", seconds,
                                                      "%.0f" % (int(hwm) / 1024) if hwm.isdigit() else hwm))
    finally:
        pg.stop()
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main(*sys.argv[1:4])
