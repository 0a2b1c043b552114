"""The installed SQL packages in use: the SQLite extension loaded by the
sqlite3 shell from where libsqlite3-mod-machineid puts it, and the
PostgreSQL extension created in a server of the installed postgresql-15,
each running the documented schema and match query, whose outcome must be
the inspector's.

usage: sql_packages_check.py SQLITE_MODULE INSPECTOR"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "sql"))
import pg_cluster  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "..", "examples", "sql")
STORED = [("web-01", "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"),
          ("empty", "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")]
PRESENTED = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"  # web-01 after a bridge came up ahead


def main(module, inspector):
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as store:
        store.write("".join("%s %s\n" % (line, label) for label, line in STORED))
        store.flush()
        run = subprocess.run([inspector, "--match", PRESENTED, store.name], capture_output=True, text=True)
    expected = "known|1|1"
    assert run.returncode == 0 and "outcome: known: row 1 (web-01)" in run.stdout, run.stdout + run.stderr
    inserts = "".join("INSERT INTO hosts (label, line) VALUES ('%s', '%s');\n" % row for row in STORED)
    script = ".load %s\n.read %s\n%s.parameter set :line '%s'\n.read %s\n" % (
        module, os.path.join(EXAMPLES, "sqlite_schema.sql"), inserts, PRESENTED, os.path.join(EXAMPLES, "sqlite_match.sql"))
    sqlite = subprocess.run(["sqlite3", "-batch", ":memory:"], input=script, capture_output=True, text=True, timeout=60)
    assert (sqlite.stdout.strip(), sqlite.stderr) == (expected, ""), sqlite.stdout + sqlite.stderr
    print("SQLite, installed module:", sqlite.stdout.strip())
    pg = pg_cluster.Cluster()
    try:
        with open(os.path.join(EXAMPLES, "postgresql_schema.sql")) as f:
            pg.psql(f.read() + inserts)
        with open(os.path.join(EXAMPLES, "postgresql_match.sql")) as f:
            _, out, _ = pg.psql(f.read(), {"line": PRESENTED})
        assert out.strip() == expected, out
        print("PostgreSQL, installed extension:", out.strip())
    finally:
        pg.stop()


if __name__ == "__main__":
    main(*sys.argv[1:3])
