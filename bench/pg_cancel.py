"""How soon a long query of the PostgreSQL extension ends when it is
cancelled (figures only: nothing here is asserted): the documented
reconcile (postgresql_reconcile.sql) of N stored lines (1,000,000 unrelated
plain lines of engine_fleet.py's), cancelled by pg_cancel_backend() from
another session after it ran 1, 2 and 3 s, and by statement_timeout; the
time from the cancel to the error that ends it.

usage: /usr/bin/python3 pg_cancel.py BUILD_DIR WORK_DIR [N]
(a build with the PostgreSQL extension; runs a server of its own)"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "sql"))
sys.path.insert(0, HERE)
import engine_fleet  # noqa: E402
import pg_cluster  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "examples", "sql")


def main(build, work, n="1000000"):
    stored = engine_fleet.inputs(work)["unrelated"]
    rows = os.path.join(work, "cancel-%s.txt" % n)
    with open(stored) as f, open(rows, "w") as out:
        for i, row in enumerate(f):
            if i == int(n):
                break
            out.write(row)
    pg = pg_cluster.Cluster(os.path.join(build, "postgresql"), os.path.join(HERE, "..", "bindings", "sql", "postgresql"))
    try:
        pg.psql("CREATE DATABASE fleet;")
        pg.psql(open(os.path.join(EXAMPLES, "postgresql_schema.sql")).read(), database="fleet")
        with open(rows) as f:
            subprocess.run(["psql", "-X", "-q", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f",
                            os.path.join(EXAMPLES, "postgresql_load.sql")], stdin=f, check=True, capture_output=True)
        psql = ["psql", "-X", "-q", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-v", "ON_ERROR_STOP=1"]
        reconcile = "\\o /dev/null\n\\i %s\n" % os.path.join(EXAMPLES, "postgresql_reconcile.sql")
        start = time.monotonic()
        subprocess.run(psql, input=reconcile, text=True, check=True, capture_output=True)
        print("the whole reconcile of %s rows: %.2f s" % (n, time.monotonic() - start))
        for after in (1.0, 2.0, 3.0):
            script = os.path.join(work, "cancel-reconcile.sql")
            with open(script, "w") as f:
                f.write(reconcile)
            query = subprocess.Popen(psql + ["-f", script], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
            # Its backend, once it has run the reconcile for the time given.
            while True:
                _, out, _ = pg.psql("SELECT pid, extract(epoch FROM now() - query_start) FROM pg_stat_activity "
                                    "WHERE state = 'active' AND query LIKE '%machineid_reconcile%' AND pid <> pg_backend_pid();",
                                    database="fleet")
                if out.strip() and float(out.split("|")[1]) >= after:
                    pid = out.split("|")[0]
                    break
                time.sleep(0.01)
            cancelled = time.monotonic()
            pg.psql("SELECT pg_cancel_backend(%s);" % pid, database="fleet")
            _, err = query.communicate(timeout=600)
            print("pg_cancel_backend after %.0f s: ended %.0f ms later (%s)" % (after, (time.monotonic() - cancelled) * 1000,
                                                                             err.strip().splitlines()[0] if err.strip() else "no error"))
        for timeout in (1, 3):
            start = time.monotonic()
            done = subprocess.run(psql, input="SET statement_timeout = '%ds';\n%s" % (timeout, reconcile), text=True, capture_output=True)
            print("statement_timeout %d s: ended after %.2f s (%s)" % (timeout, time.monotonic() - start, done.stderr.strip().splitlines()[0]))
    finally:
        pg.stop()


if __name__ == "__main__":
    main(*sys.argv[1:4])
