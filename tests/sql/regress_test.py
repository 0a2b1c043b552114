"""The PostgreSQL extension's regression suite (bindings/sql/postgresql/sql and
expected, as make installcheck runs it) against the extension built here,
on a server of the test's own.

usage: regress_test.py PG_BUILD_DIR PG_SOURCE_DIR OUTPUT_DIR"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pg_cluster  # noqa: E402

PG_REGRESS = "/usr/lib/postgresql/15/lib/pgxs/src/test/regress/pg_regress"


def main(build, source, out):
    why = pg_cluster.unavailable() or (None if os.path.exists(PG_REGRESS) else PG_REGRESS + " is missing (postgresql-server-dev-15)")
    if why:
        if os.environ.get("CI"):
            raise SystemExit("no PostgreSQL server can be started: " + why)
        print("skipped: " + why)
        return 0
    suite = re.search(r"^REGRESS = (.*)$", open(os.path.join(source, "Makefile")).read(), re.M).group(1).split()
    pg = pg_cluster.Cluster(build, source)
    try:
        os.makedirs(out, exist_ok=True)
        os.chmod(out, 0o777)
        run = subprocess.run([PG_REGRESS, "--inputdir=" + os.path.abspath(source), "--outputdir=" + os.path.abspath(out),
                              "--bindir=/usr/lib/postgresql/15/bin", "--dbname=contrib_regression"] + suite,
                             env=dict(os.environ, PGHOST=pg.socket, PGUSER="postgres"), capture_output=True, text=True, timeout=300)
        print(run.stdout + run.stderr)
        if run.returncode != 0 and os.path.exists(os.path.join(out, "regression.diffs")):
            print(open(os.path.join(out, "regression.diffs")).read())
        return run.returncode
    finally:
        pg.stop()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
