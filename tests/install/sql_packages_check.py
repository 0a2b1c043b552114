"""The installed SQL packages in use: the SQLite extension loaded by the
sqlite3 shell from where libsqlite3-mod-machineid puts it, and the
PostgreSQL extension created in a server of the installed postgresql-15,
each running the documented schema and match query as the package
installs them, whose outcome must be the inspector's.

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


def examples(package):
    """The SQL examples as the package installs them, or the repository's."""
    installed = "/usr/share/doc/%s/examples" % package
    return installed if os.path.isdir(installed) else EXAMPLES


def main(module, inspector):
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as store:
        store.write("".join("%s %s\n" % (line, label) for label, line in STORED))
        store.flush()
        run = subprocess.run([inspector, "--match", PRESENTED, store.name], capture_output=True, text=True)
    expected = ["known", "1", "1"]  # the outcome, the deciding row's id, the rows judged
    assert run.returncode == 0 and "outcome: known: row 1 (web-01)" in run.stdout, run.stdout + run.stderr
    inserts = "".join("INSERT INTO hosts (label, line) VALUES ('%s', '%s');\n" % row for row in STORED)
    sqlite_examples = examples("libsqlite3-mod-machineid")
    script = ".load %s\n.read %s\n%s.parameter set :line '%s'\n.read %s\n" % (
        module, os.path.join(sqlite_examples, "sqlite_schema.sql"), inserts, PRESENTED, os.path.join(sqlite_examples, "sqlite_match.sql"))
    sqlite = subprocess.run(["sqlite3", "-batch", ":memory:"], input=script, capture_output=True, text=True, timeout=60)
    assert (sqlite.stdout.strip().split("|")[:3], sqlite.stderr) == (expected, ""), sqlite.stdout + sqlite.stderr
    print("SQLite, installed module:", sqlite.stdout.strip())
    pg = pg_cluster.Cluster()
    try:
        pg_examples = examples("postgresql-15-machineid")
        with open(os.path.join(pg_examples, "postgresql_schema.sql")) as f:
            pg.psql(f.read() + inserts)
        with open(os.path.join(pg_examples, "postgresql_match.sql")) as f:
            _, out, _ = pg.psql(f.read(), {"line": PRESENTED})
        assert out.strip().split("|")[:3] == expected, out
        print("PostgreSQL, installed extension:", out.strip())
    finally:
        pg.stop()


if __name__ == "__main__":
    main(*sys.argv[1:3])
