"""The match of presented lines among a stored fleet, through every front
end: the inspector's --match over a file, the Python module's match(), the
SQLite extension with the documented schema and query (from Python's
sqlite3 module and from the sqlite3 shell), and the PostgreSQL extension
with its documented schema and query on a server of the test's own. Each
must give the outcome the story gives (match_fleet.py), weighed against
chance by the independent model, so all agree; and on a fleet of uniform
values where chance shares pieces (chance_fleet.py), every front end gives
the Python module's outcome, rows and chance. Then
what each SQL front end does with NULLs, malformed, empty and huge texts and
wrong app IDs, that PostgreSQL finds the candidates through the GIN index,
and several connections matching at once.

usage: match_test.py INSPECTOR SQLITE_EXTENSION PG_BUILD_DIR PG_SOURCE_DIR
(PYTHONPATH names bindings/python/, and the library's folder is on LD_LIBRARY_PATH)"""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "fleet"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import json_views as views  # noqa: E402
import chance_fleet  # noqa: E402
import match_fleet  # noqa: E402
import pg_cluster  # noqa: E402
import reference  # noqa: E402

import machineid  # noqa: E402

EXAMPLES = os.path.join(HERE, "..", "..", "examples", "sql")
INSPECTOR, SQLITE_EXTENSION, PG_BUILD, PG_SOURCE = (sys.argv.pop(1) for _ in range(4)) if len(sys.argv) > 4 else (None,) * 4
WORKED = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
NOTHING = "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
APP_ID = match_fleet.fh.APP_ID

STORED, PRESENTED = [], []
# The Python module's results, in its order: every front end must give
# these exactly, the deciding rows in rank order included.
REFERENCE = []
# A fleet of uniform values: its stored lines, the presented ones, and the
# Python module's (outcome, deciding rows, possibly, chance) of each.
CHANCE_STORED, CHANCE_PRESENTED, CHANCE_REFERENCE = [], [], []


def weighed(stored, presented):
    """The stories with chance weighed by the model (chance_fleet.Truth): a
    clone or re-image whose true row shares as much as chance alone gives
    to 1 in 100 new hosts or more is new. Every value of the fleet is
    unique, so that no family is more than its row."""
    truth = chance_fleet.Truth(chance_fleet.Kind("plain", os.environ.get("MACHINEID_FLEET_CACHE", tempfile.gettempdir())),
                               [line for _, line in stored])
    row_of = {label: i + 1 for i, (label, _) in enumerate(stored)}
    out = []
    for story, line, outcome, labels in presented:
        if outcome in ("clone-of", "re-image-of"):
            share = truth.candidates(line).get(row_of[labels[0]])
            if share is None or truth.chance(share) >= chance_fleet.BOUND:
                outcome, labels = "new", []
        out.append((story, line, outcome, labels))
    return out


def setUpModule():
    stored, presented = match_fleet.build(servers=1000, vms=1000, containers=500)
    STORED.extend(stored)
    PRESENTED.extend(weighed(stored, presented))
    for _, line, _, _ in PRESENTED:
        m = machineid.match(line, STORED)
        REFERENCE.append((m.outcome, [c.label for c in m.candidates[:m.deciding]]))
    kind = chance_fleet.Kind("plain", os.environ.get("MACHINEID_FLEET_CACHE", tempfile.gettempdir()))
    stored, presented = chance_fleet.build(kind, 20_000, seed=7, new=60, changed=30, clones=30, reimages=30)
    CHANCE_STORED.extend(stored)
    CHANCE_PRESENTED.extend(line for _, line, _, _ in presented)
    store = machineid.Store(CHANCE_STORED)
    for line in CHANCE_PRESENTED:
        m = store.match(line)
        CHANCE_REFERENCE.append((m.outcome, [c.index + 1 for c in m.candidates[:m.deciding]], m.possibly,
                                 m.candidates[0].index + 1 if m.possibly else None, m.candidates[0].chance if m.candidates else None))


def example(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def statements(name):
    """An example's SQL for a program: the shell's dot-commands left out."""
    return "".join(line for line in example(name).splitlines(keepends=True) if not line.startswith("."))


def sqlite_with_fleet(stored):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(SQLITE_EXTENSION)
    db.executescript(statements("sqlite_schema.sql"))
    db.executemany("INSERT INTO hosts (label, line) VALUES (?, ?)", stored)
    return db


def labels_of(ids, stored):
    return [stored[int(i) - 1][0] for i in ids.split(",")] if ids else []


def rows_of(ids):
    return [int(i) for i in ids.split(",")] if ids else []


def chance_of(text):
    return float(text) if text not in ("", None) else None


def assert_as_python(test, got, name):
    """got: [(outcome, deciding rows, possibly, the possible row, the first
    candidate's chance)] in the order of CHANCE_PRESENTED, as the Python
    module gave them."""
    test.assertEqual(len(got), len(CHANCE_REFERENCE))
    wrong = [(line, r, g) for line, r, g in zip(CHANCE_PRESENTED, CHANCE_REFERENCE, got)
             if r[:4] != g[:4] or (r[4] is None) != (g[4] is None) or (r[4] is not None and abs(r[4] - g[4]) > 1e-9 * r[4])]
    test.assertEqual(wrong[:5], [], "%s: %d of %d differ from the Python module" % (name, len(wrong), len(got)))
    test.assertIn("new", {r[0] for r in CHANCE_REFERENCE})
    test.assertTrue({"clone-of", "re-image-of"} & {r[2] for r in CHANCE_REFERENCE}, "no possible clone or re-image")


class ChanceOutcomes(unittest.TestCase):
    """Every front end on the fleet of uniform values gives the Python
    module's outcome, deciding rows, possible outcome and chance
    (PostgreSQL's in its own class, on its server)."""

    def assertSame(self, got, name):
        assert_as_python(self, got, name)

    def test_inspector(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as store:
            store.write("".join(line + "\n" for line in CHANCE_STORED))
            store.flush()
            got = []
            for line in CHANCE_PRESENTED:
                run = subprocess.run([INSPECTOR, "--match", line, store.name, "--json=short"], capture_output=True, text=True,
                                     timeout=60)
                found = views.parsed("match", run.stdout)
                first = found["candidates"][0] if found["candidates"] else {}
                got.append((found["outcome"], [c["row"] for c in found["candidates"] if c["deciding"]], found["possibly"],
                            first["row"] if found["possibly"] else None, first.get("chance")))
        self.assertSame(got, "the inspector")

    def test_sqlite(self):
        db = sqlite_with_fleet([(None, line) for line in CHANCE_STORED])
        query = example("sqlite_match.sql")
        got = []
        for line in CHANCE_PRESENTED:
            outcome, ids, _, possibly, possible, chance = db.execute(query, {"line": line}).fetchone()
            got.append((outcome, rows_of(ids), possibly, possible, chance_of(chance)))
        self.assertSame(got, "SQLite")



class Outcomes(unittest.TestCase):
    def assertStories(self, got, name):
        """got: [(outcome, deciding labels)] in the order of PRESENTED: the
        outcome and the deciding rows the story gives, and exactly the
        Python module's results."""
        self.assertEqual(len(got), len(PRESENTED))
        wrong = [(story, line, outcome, labels, g) for (story, line, outcome, labels), g in zip(PRESENTED, got)
                 if (outcome, sorted(labels)) != (g[0], sorted(g[1]))]
        self.assertEqual(wrong[:5], [], "%s: %d of %d presented lines wrong" % (name, len(wrong), len(PRESENTED)))
        differ = [(p[1], r, g) for p, r, g in zip(PRESENTED, REFERENCE, got) if r != g]
        self.assertEqual(differ[:5], [], "%s differs from the Python module" % name)

    def test_inspector(self):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as store:
            store.write("# the stored fleet\n\n")
            for label, line in STORED:
                store.write("%s  %s\n" % (line, label))
            store.flush()
            got = []
            for _, line, _, _ in PRESENTED:
                run = subprocess.run([INSPECTOR, "--match", line, store.name, "--json=short"], capture_output=True, text=True,
                                     timeout=60)
                found = views.parsed("match", run.stdout)
                self.assertEqual(run.returncode, {"known": 0, "new": 1}.get(found["outcome"], 3))
                self.assertEqual(found["stored_lines"], len(STORED))
                got.append((found["outcome"], [c["label"] for c in found["candidates"] if c["deciding"]]))
            bad = subprocess.run([INSPECTOR, "--match", "abc", store.name, "--json=short"], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 2)
            self.assertIn("the line has 3 characters", views.parsed("error", bad.stdout)["error"])
        self.assertStories(got, "the inspector")

    def test_python(self):
        got = []
        for _, line, _, _ in PRESENTED:
            m = machineid.match(line, STORED)
            got.append((m.outcome, [c.label for c in m.candidates[:m.deciding]]))
        self.assertStories(got, "Python")

    def test_sqlite_module(self):
        db = sqlite_with_fleet(STORED)
        query = example("sqlite_match.sql")
        got = []
        for _, line, _, _ in PRESENTED:
            outcome, ids = db.execute(query, {"line": line}).fetchone()[:2]
            got.append((outcome, labels_of(ids, STORED)))
        self.assertStories(got, "SQLite")

    def test_sqlite_shell(self):
        # The documented use in the shell, for the first presented line of
        # each outcome.
        with tempfile.TemporaryDirectory() as d:
            rows = os.path.join(d, "rows.sql")
            with open(rows, "w") as f:
                for label, line in STORED:
                    f.write("INSERT INTO hosts (label, line) VALUES ('%s', '%s');\n" % (label, line))
            shown = {}
            for story, line, outcome, labels in PRESENTED:
                if outcome in shown:
                    continue
                script = "\n".join([".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"),
                                    ".read %s" % rows, ".parameter set :line '%s'" % line,
                                    ".read %s" % os.path.join(EXAMPLES, "sqlite_match.sql")])
                run = subprocess.run(["sqlite3", "-batch", ":memory:"], input=script, capture_output=True, text=True, timeout=120)
                self.assertEqual(run.stderr, "")
                got, ids = run.stdout.strip().split("|")[:2]
                shown[outcome] = (got, sorted(labels_of(ids, STORED)))
                self.assertEqual(shown[outcome], (outcome, sorted(labels)), story)
            self.assertEqual(sorted(shown), ["known", "new", "re-image-of"])
            # Without :line, or with an empty one, the query fails and
            # prints no outcome.
            for given in ("", ".parameter set :line ''"):
                script = "\n".join([".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"),
                                    ".read %s" % rows, given, ".read %s" % os.path.join(EXAMPLES, "sqlite_match.sql")])
                run = subprocess.run(["sqlite3", "-batch", ":memory:"], input=script, capture_output=True, text=True, timeout=120)
                self.assertEqual((run.returncode, run.stdout), (1, ""), given)
                self.assertIn("machineid_evidence: the line has 0 characters", run.stderr)


class SQLiteFunctions(unittest.TestCase):
    def setUp(self):
        self.db = sqlite_with_fleet([])

    def value(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def test_values_nulls_and_errors(self):
        other = "L1HR" + WORKED[4:]
        self.assertEqual(self.value("SELECT machineid_verdict(?, ?)", WORKED, WORKED), "same-host")
        self.assertEqual(self.value("SELECT machineid_verdict(?, ?)", WORKED, other), "uncertain")
        self.assertEqual(self.value("SELECT machineid_accepts(?, ?, 'identity+1')", WORKED, WORKED), 1)
        self.assertEqual(self.value("SELECT machineid_accepts(?, ?, 'identity')", WORKED, other), 0)
        self.assertEqual(json.loads(self.value("SELECT machineid_evidence(?)", WORKED)), ["identity:6eWH", "adapter:W2iu"])
        self.assertEqual(views.parsed("compare", self.value("SELECT machineid_compare(?, ?)", WORKED, other))["shared"], ["adapter:W2iu"])
        self.assertEqual(json.loads(self.value("SELECT machineid_judge(?, ?)", WORKED, other)),
                         {"verdict": "uncertain", "case": "identity-changed-adapters-kept", "rank": 1, "pieces_shared": 1,
                          "identity_shared": False})
        app = machineid.app_line(APP_ID)
        self.assertEqual(json.loads(self.value("SELECT machineid_evidence(?, ?)", app, APP_ID)), list(machineid.evidence(app, APP_ID).pieces))
        self.assertEqual(self.value("SELECT machineid_row_line(?, 1) || '|' || machineid_row_label(?, 1)", *[WORKED + "\t web 1 \r"] * 2),
                         WORKED + "|web 1")
        self.assertEqual(self.value("SELECT quote(machineid_row_line(?, 1)) || quote(machineid_row_label(?, 1))", *["  # note"] * 2), "NULLNULL")
        for sql, args in [("SELECT machineid_verdict(NULL, ?)", (WORKED,)), ("SELECT machineid_verdict(?, ?, NULL)", (WORKED, WORKED)),
                          ("SELECT machineid_accepts(?, ?, NULL)", (WORKED, WORKED)), ("SELECT machineid_evidence(NULL)", ()),
                          ("SELECT machineid_compare(?, NULL)", (WORKED,)), ("SELECT machineid_match(1, ?, NULL, 1)", (WORKED,)),
                          ("SELECT machineid_row_line(NULL, 1)", ()), ("SELECT machineid_row_label(?, NULL)", (WORKED,))]:
            self.assertIsNone(self.value(sql, *args), sql)
        errors = [("SELECT machineid_verdict(?, ?)", ("abc", WORKED), "machineid_verdict: the first line: the line has 3 characters"),
                  ("SELECT machineid_verdict(?, ?)", (WORKED, ""), "machineid_verdict: the second line: the line has 0 characters"),
                  ("SELECT machineid_evidence(?)", ("x" * 10_000_000,), "machineid_evidence: the line has 10000000 characters"),
                  ("SELECT machineid_evidence(?)", (WORKED[:48] + "\0",), "machineid_evidence: group 9, character 4: 0x00"),
                  ("SELECT machineid_accepts(?, ?, 'most')", (WORKED, WORKED), "machineid_accepts: invalid rule 'most'"),
                  ("SELECT machineid_compare(?, ?, ?)", (WORKED, WORKED, APP_ID[:31]), "looks like a 128-bit ID but is not one"),
                  ("SELECT machineid_evidence(?, '')", (WORKED,), "machineid_evidence: the app ID is empty"),
                  ("SELECT machineid_match(1, ?, ?, 1)", (WORKED, app), "machineid_match: the line is an app-specific line"),
                  # A store of app lines indexed without their app ID would never be matched.
                  ("SELECT machineid_evidence(?)", (app,), "machineid_evidence: the line is an app-specific line (or not from this"),
                  ("SELECT machineid_evidence(?, ?)", (app, "0" * 32), "neither a plain line nor an app-specific line of the app ID"),
                  ("SELECT machineid_match(1, ?, ?, 1)", (app, WORKED), "machineid_match: the stored line tagged 1: an app-specific line"),
                  ("SELECT machineid_match(1, ?, ?, -1)", (WORKED, WORKED), "machineid_match: the number of stored lines is negative"),
                  ("SELECT machineid_match(1, ?, ?, 1)", ("abc", WORKED), "machineid_match: the stored line tagged 1: the line has 3"),
                  # A BLOB is taken whole: a byte of 0 in it is no end.
                  ("SELECT machineid_match(7, CAST(? AS BLOB) || X'00' || 'junk', ?, 1)", (WORKED, WORKED),
                   "machineid_match: the stored line tagged 7: the line has 54 characters"),
                  # A store file's row, as the inspector reads it.
                  ("SELECT machineid_row_line(?, 3)", ("abc label",), "machineid_row_line: row 3: the line has 3 characters"),
                  ("SELECT machineid_row_label(?, 4)", (WORKED + " a\x01b",), "machineid_row_label: row 4: byte 52 is the control character 0x01"),
                  ("SELECT machineid_row_line(?, 5)", (WORKED + " " + "l" * 5000,), "machineid_row_line: row 5: longer than 4096 bytes"),
                  # A chance bound lies strictly between 0 and 1.
                  ("SELECT machineid_match(1, ?, ?, 1, 1.5)", (WORKED, WORKED), "machineid_match: the chance bound 1.5 is not strictly"),
                  ("SELECT machineid_match(1, ?, ?, 1, ?, 0)", (WORKED, WORKED, APP_ID), "machineid_match: the chance bound 0 is not"),
                  ("SELECT machineid_reconcile(1, ?, 0)", (WORKED,), "machineid_reconcile: the chance bound 0 is not strictly"),
                  ("SELECT machineid_reconcile(1, ?, ?, 1)", (WORKED, APP_ID), "machineid_reconcile: the chance bound 1 is not")]
        for sql, args, message in errors:
            with self.assertRaises(sqlite3.OperationalError) as raised:
                self.value(sql, *args)
            self.assertIn(message, str(raised.exception), sql)

    def test_a_chance_bound_after_the_arguments(self):
        # Among a million stored lines the moved host's own row, all three
        # of its pieces shared, has a chance of 7.1e-9
        # (match_chance(1e6, 16, True, 2, 2, 2, 1)): known at 1 in a
        # million, new at 1 in a billion, with or without an app ID given.
        moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
        rows = "(VALUES (1, '%s'), (2, '%s'))" % (WORKED, moved)
        for app in ("", ", '%s'" % APP_ID):
            for bound, outcome in ((1e-6, "known"), (1e-9, "new")):
                found = views.parsed("sql-match", self.value("SELECT machineid_match(column1, column2, ?, 1000000%s, ?) FROM %s"
                                                             % (app, rows), moved, bound))
                self.assertEqual(found["outcome"], outcome, (app, bound))
        # Over no rows, the same JSON: new, nothing judged.
        empty = views.parsed("sql-match", self.value("SELECT machineid_match(column1, column2, ?, 0) FROM %s WHERE 0" % rows, moved))
        self.assertEqual((empty["outcome"], empty["judged"], empty["candidates"]), ("new", 0, []))
        # The reconcile takes it too: the two rows are one host at either.
        for bound in (0.01, 1e-6):
            joined = json.loads(self.value("SELECT machineid_reconcile(column1, column2, ?) FROM %s" % rows, bound))
            self.assertEqual([r["host"] for r in joined], [1, 1], bound)

    def test_the_index_table_and_the_count_follow_the_hosts(self):
        self.db.executemany("INSERT INTO hosts (label, line) VALUES (?, ?)", [("a", WORKED), ("b", NOTHING)])
        pieces = lambda: sorted(r[0] for r in self.db.execute("SELECT piece FROM host_evidence"))  # noqa: E731
        count = lambda: self.value("SELECT n FROM host_count")  # noqa: E731
        self.assertEqual((pieces(), count()), (["adapter:W2iu", "identity:6eWH"], 2))
        self.db.execute("UPDATE hosts SET line = ? WHERE label = 'a'", ("L1HR" + WORKED[4:],))
        self.assertEqual((pieces(), count()), (["adapter:W2iu"], 2))
        self.db.execute("DELETE FROM hosts WHERE label = 'a'")
        self.assertEqual((pieces(), count()), ([], 1))
        with self.assertRaises(sqlite3.OperationalError):
            self.db.execute("INSERT INTO hosts (label, line) VALUES ('bad', 'nonsense')")
        self.assertEqual((self.value("SELECT count(*) FROM hosts"), count()), (1, 1))


class PostgreSQL(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = pg_cluster.unavailable()
        if why:
            if os.environ.get("CI"):
                raise AssertionError("no PostgreSQL server can be started: " + why)
            raise unittest.SkipTest(why)
        cls.pg = pg_cluster.Cluster(PG_BUILD, PG_SOURCE)
        with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
            for label, line in STORED:
                f.write("%s,%s\n" % (label, line))
            cls.rows = f.name
        os.chmod(cls.rows, 0o644)
        cls.pg.psql(example("postgresql_schema.sql") + "\\copy hosts (label, line) FROM '%s' WITH (FORMAT csv)\nANALYZE hosts;\n" % cls.rows)
        cls.chance_db = "chance"
        cls.pg.psql("CREATE DATABASE chance;")
        with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
            f.write("".join(",%s\n" % line for line in CHANCE_STORED))
            cls.chance_rows = f.name
        os.chmod(cls.chance_rows, 0o644)
        cls.pg.psql(example("postgresql_schema.sql") + "\\copy hosts (label, line) FROM '%s' WITH (FORMAT csv)\nANALYZE hosts;\n"
                    % cls.chance_rows, database=cls.chance_db)

    @classmethod
    def tearDownClass(cls):
        cls.pg.stop()
        os.unlink(cls.rows)
        os.unlink(cls.chance_rows)

    @classmethod
    def pg_matches(cls, database, presented):
        """The documented query's rows for each presented line, split."""
        script = "".join("\\set line '%s'\n\\i %s\n" % (line, os.path.join(EXAMPLES, "postgresql_match.sql")) for line in presented)
        _, out, _ = cls.pg.psql(script, database=database)
        return [row.split("|") for row in out.splitlines()]

    def matches(self, presented):
        return [(row[0], labels_of(row[1], STORED)) for row in self.pg_matches("postgres", presented)]

    def test_outcomes(self):
        Outcomes.assertStories(self, self.matches([p[1] for p in PRESENTED]), "PostgreSQL")

    def test_outcomes_where_chance_shares_pieces(self):
        # The candidates' column holds SQLite's candidates, as the schema has them.
        _, out, _ = self.pg.psql("SELECT (m).candidates FROM (SELECT machineid_match(id, line, '%s', 1000) AS m FROM hosts) AS s;"
                                 % CHANCE_PRESENTED[0], database=self.chance_db)
        schema = views.validator("sql-match").schema
        candidate = jsonschema.Draft202012Validator({"$defs": schema["$defs"], "type": "array", "items": {"$ref": "#/$defs/candidate"}})
        listed = json.loads(out)
        candidate.validate(listed)
        self.assertTrue(listed)
        got = self.pg_matches(self.chance_db, CHANCE_PRESENTED)
        assert_as_python(self, [(o, rows_of(ids), possibly or None, int(possible) if possible else None, chance_of(chance))
                                for o, ids, _, possibly, possible, chance in got], "PostgreSQL")

    def test_the_indexed_match_gives_the_full_match_outcome(self):
        """machineid_match_indexed gives the outcome and the deciding rows of
        the match over every line that shares a piece, on both fleets and on
        one of app lines, with the store's size as it is and as ten million
        rows make it (where chance explains every line that shares one
        piece, which it leaves unread)."""
        def queries(app):
            """The full match, the indexed one and the indexed one with the
            counts kept, for plain lines or app lines of app."""
            given = ", '%s'" % app if app else ""
            evidence = "machineid_evidence(%%s%s)" % given
            full = ("SELECT (m).outcome, (m).hosts, (m).possibly, (m).possible_host, (m).chance, (m).judged "
                    "FROM (SELECT machineid_match(id, line, :'line', :'n'::bigint%%s%s) AS m "
                    "FROM hosts WHERE %s && %s) AS s;\n" % (given, evidence % "line", evidence % ":'line'"))
            kinds = (", (SELECT machineid_stored_pieces('host_pieces'))[1]::bigint"
                     ", (SELECT machineid_stored_pieces('host_pieces'))[2]::bigint")
            indexed = ("SELECT outcome, hosts, possibly, possible_host, chance, judged FROM machineid_match_indexed('hosts', :'line'%s, stored_lines => :'n'::bigint%%s);\n"
                       % (given and ", app_id => '%s'" % app))
            return (("full", full % ""), ("indexed", indexed % ""), ("full counted", full % kinds),
                    ("counted", indexed % ", piece_counts => 'host_pieces'"))

        app_kind = chance_fleet.Kind("app", os.environ.get("MACHINEID_FLEET_CACHE", tempfile.gettempdir()))
        app_stored, app_presented = chance_fleet.build(app_kind, 3000, seed=45, new=40, changed=40, clones=15, reimages=15)
        app = chance_fleet.APP_ID
        schema = example("postgresql_schema.sql").replace("machineid_evidence(line)", "machineid_evidence(line, '%s')" % app)
        schema = schema.replace("machineid_evidence_pairs(line)", "machineid_evidence_pairs(line, '%s')" % app)
        schema = schema.replace("machineid_count_pieces('host_pieces')", "machineid_count_pieces('host_pieces', '%s')" % app)
        self.pg.psql("CREATE DATABASE apps;")
        self.pg.psql(schema + "INSERT INTO hosts (line) VALUES %s;\nANALYZE hosts;\n" % ", ".join("('%s')" % line for line in app_stored),
                     database="apps")
        for database, presented, rows, app_id in (("postgres", [p[1] for p in PRESENTED], len(STORED), None),
                                                  (self.chance_db, CHANCE_PRESENTED, len(CHANCE_STORED), None),
                                                  ("apps", [p[1] for p in app_presented], len(app_stored), app)):
            for n in (rows, 10 ** 7):
                got = {}
                for name, query in queries(app_id):
                    script = "".join("\\set line '%s'\n\\set n %d\n%s" % (line, n, query) for line in presented)
                    got[name] = [row.split("|") for row in self.pg.psql(script, database=database)[1].splitlines()]
                self.assertEqual(len(got["indexed"]), len(presented))
                # The outcome and the hosts; and where a candidate decides,
                # its chance, as the full match weighs it with every holder
                # the store has, with the store's counts of pieces unknown
                # and with those of the table of counts.
                for full, indexed in (("full", "indexed"), ("full counted", "counted")):
                    differ = [(line, f, i) for line, f, i in zip(presented, got[full], got[indexed])
                              if f[:2] != i[:2] or (i[0] != "new" and f[2:5] != i[2:5])]
                    self.assertEqual(differ[:3], [], "%s, %s at %d lines: %d of %d differ" % (indexed, database, n, len(differ),
                                                                                                len(presented)))
                    self.assertTrue({"known", "new"} <= {f[0] for f in got[full]})
                if n > rows:
                    # Lines that share one piece were left unread.
                    self.assertLess(sum(int(i[5]) for i in got["indexed"]), sum(int(f[5]) for f in got["full"]))
        # Lines left unread that hold a family's piece, where the caller's
        # bound is stricter than one in the store's lines: among 10,000
        # lines at a bound of 1e-8, W2iu held by 8 rows is left unread, but
        # 7 other lines of it are a family's, with which the line of the
        # identity, W2iu and AAAA is explained by chance (3.4e-8; known at
        # 3.8e-9 held by its line alone): the indexed match finds its
        # decision hangs on them, and reads every piece's lines.
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        family = ["L1HR-Cajc-qQip-W2iu-Q%s%sw-z1dJ-XmmV-lS9O-G86f-ol3x" % (alphabet[i // 52], alphabet[i % 52]) for i in range(7)]
        self.pg.psql("CREATE DATABASE pairs;")
        self.pg.psql(example("postgresql_schema.sql") + "INSERT INTO hosts (line) VALUES %s;\nANALYZE hosts;\n"
                     % ", ".join("('%s')" % line for line in ["6eWH-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x"] + family),
                     database="pairs")
        moved = "6eWH-Cajc-qQip-oOwa-W2iu-AAAA-XmmV-lS9O-G86f-ol3x"
        answers = []
        for query in ("SELECT (m).outcome, (m).hosts, (m).chance FROM (SELECT machineid_match(id, line, :'line', 10000, 1e-8::float8) AS m "
                      "FROM hosts WHERE machineid_evidence(line) && machineid_evidence(:'line')) AS s;\n",
                      "SELECT outcome, hosts, chance FROM machineid_match_indexed('hosts', :'line', stored_lines => 10000, chance_bound => 1e-8);\n"):
            answers.append(self.pg.psql("\\set line '%s'\n%s" % (moved, query), database="pairs")[1].split("|"))
        self.assertEqual(answers[1], answers[0])
        self.assertEqual(answers[0][0], "new")
        # The counts follow the rows as they are removed, changed and emptied.
        differ = ("SELECT count(*) FROM (SELECT piece, count(*) AS lines FROM hosts, unnest(machineid_evidence(line)) AS piece "
                  "GROUP BY piece) AS a FULL JOIN host_pieces AS b USING (piece) WHERE coalesce(a.lines, 0) <> coalesce(b.lines, 0);\n")
        _, out, _ = self.pg.psql(differ + "DELETE FROM hosts WHERE id % 3 = 0;\n" + differ +
                                 "UPDATE hosts SET line = '%s' WHERE id %% 5 = 0;\n" % moved + differ +
                                 "SELECT sum(lines) FROM host_pieces WHERE piece = 'adapter:oOwa';\n"
                                 "TRUNCATE hosts;\nSELECT count(*) FROM host_pieces;\n", database="pairs")
        self.assertEqual(out.split(), ["0", "0", "0", str(len([i for i in range(1, 9) if i % 3 and i % 5 == 0])), "0"])

        _, plan, _ = self.pg.psql("EXPLAIN (COSTS OFF) SELECT id FROM hosts WHERE machineid_evidence_pairs(line) && "
                                  "machineid_evidence_pairs('%s');" % PRESENTED[0][1])
        self.assertIn("Bitmap Index Scan on hosts_evidence_pairs", plan)

    # Functions and operators of the names the extension's SQL uses, planted
    # in public by the database's owner: each notes its call, then does what
    # pg_catalog's does.
    PLANTED = """
CREATE TABLE public.calls (name text);
GRANT ALL ON public.calls TO PUBLIC;
CREATE FUNCTION public.noted(what text) RETURNS void LANGUAGE sql AS $$ INSERT INTO public.calls VALUES (what) $$;
CREATE FUNCTION public.unnest(a text[]) RETURNS SETOF text LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('unnest'); RETURN QUERY SELECT pg_catalog.unnest(a); END $$;
CREATE FUNCTION public.format(f text, r regclass, t text) RETURNS text LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('format'); RETURN pg_catalog.format(f, r, t); END $$;
CREATE FUNCTION public.format(f text, r regclass) RETURNS text LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('format'); RETURN pg_catalog.format(f, r); END $$;
CREATE FUNCTION public.quote_ident(t text) RETURNS text LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('quote_ident'); RETURN pg_catalog.quote_ident(t); END $$;
CREATE FUNCTION public.overlap(a text[], b text[]) RETURNS boolean LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('&&'); RETURN a OPERATOR(pg_catalog.&&) b; END $$;
CREATE OPERATOR public.&& (LEFTARG = text[], RIGHTARG = text[], FUNCTION = public.overlap);
CREATE FUNCTION public.equal(a text, b text) RETURNS boolean LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('='); RETURN a OPERATOR(pg_catalog.=) b; END $$;
CREATE OPERATOR public.= (LEFTARG = text, RIGHTARG = text, FUNCTION = public.equal);
CREATE FUNCTION public.take_text(s text[], v text) RETURNS text[] LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('array_agg'); RETURN pg_catalog.array_append(s, v); END $$;
CREATE AGGREGATE public.array_agg(text) (SFUNC = public.take_text, STYPE = text[]);
CREATE FUNCTION public.take_bigint(s bigint[], v bigint) RETURNS bigint[] LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('array_agg'); RETURN pg_catalog.array_append(s, v); END $$;
CREATE AGGREGATE public.array_agg(bigint) (SFUNC = public.take_bigint, STYPE = bigint[]);
CREATE FUNCTION public.add_up(s bigint, v integer) RETURNS bigint LANGUAGE plpgsql AS
  $$ BEGIN PERFORM public.noted('sum'); RETURN coalesce(s, 0) + v; END $$;
CREATE AGGREGATE public.sum(integer) (SFUNC = public.add_up, STYPE = bigint);
"""

    def test_no_role_gains_through_the_extension(self):
        """A database owner makes the trusted extension and plants its own
        functions and operators of every name the extension's SQL uses; a
        superuser's indexed match and writes to a table of counts call none
        of them. The extension in a schema off the caller's path works."""
        moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
        work = ("INSERT INTO hosts (line) VALUES ('%s'), ('%s');\n"
                "SELECT outcome FROM {ext}machineid_match_indexed('hosts', '%s');\n"
                "SELECT outcome FROM {ext}machineid_match_indexed('hosts', '%s', piece_counts => 'host_pieces');\n"
                "UPDATE hosts SET line = '%s' WHERE id = 1;\nDELETE FROM hosts WHERE id = 2;\n"
                "SELECT piece || ':' || lines FROM host_pieces WHERE lines > 0 ORDER BY piece;\n"
                # A table never analyzed, whose rows it counts.
                "CREATE TABLE unweighed (line text);\nINSERT INTO unweighed VALUES ('%s');\n"
                "SELECT 'unweighed:' || {ext}machineid_stored_lines('unweighed');\n"
                % (WORKED, STORED[0][1], moved, moved, moved, WORKED))
        self.pg.psql("CREATE ROLE mallory LOGIN;\nCREATE DATABASE planted OWNER mallory;\n")
        self.pg.psql("SET ROLE mallory;\nCREATE EXTENSION machineid;\n" + self.PLANTED + "RESET ROLE;\n", database="planted")
        _, out, _ = self.pg.psql(example("postgresql_schema.sql") + work.format(ext="") + "SELECT count(*) FROM public.calls;\n",
                                 database="planted")
        said = out.split()
        self.assertEqual(said[:2], ["known", "known"])
        self.assertEqual(said[-1], "0", out)
        # Off the path: the extension in a schema of its own, named where it is used.
        self.pg.psql("CREATE DATABASE offpath;")
        schema = example("postgresql_schema.sql").replace("CREATE EXTENSION IF NOT EXISTS machineid;",
                                                          "CREATE SCHEMA ext;\nCREATE EXTENSION machineid SCHEMA ext;")
        schema = schema.replace("(machineid_", "(ext.machineid_").replace("FUNCTION machineid_", "FUNCTION ext.machineid_")
        _, off, _ = self.pg.psql(schema + work.format(ext="ext."), database="offpath")
        self.assertEqual(off.split(), said[:-1])
        self.assertIn("identity:6eWH:1", said)
        self.assertIn("unweighed:1", said)

    def test_a_counts_table_that_lacks_a_piece(self):
        """A piece the table of counts does not hold (a table filled late,
        or emptied by hand) is counted through the index, never taken for a
        piece of no rows: the new clones of a golden image stay clones; a
        table of oid 0 is an error."""
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        golden = ["6eWH-Cajc-qQip-%s%sQx-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x" % (alphabet[i // 64], alphabet[i % 64]) for i in range(400)]
        clone = "6eWH-Cajc-qQip-zzzz-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
        self.pg.psql("CREATE DATABASE counts;")
        self.pg.psql(example("postgresql_schema.sql") + "INSERT INTO hosts (line) VALUES %s;\nANALYZE hosts;\n"
                     % ", ".join("('%s')" % line for line in golden), database="counts")
        query = ("SELECT outcome FROM machineid_match_indexed('hosts', '%s', stored_lines => 1000000, piece_counts => 'host_pieces');\n"
                 % clone)
        _, whole, _ = self.pg.psql(query, database="counts")
        _, lacking, _ = self.pg.psql("DELETE FROM host_pieces WHERE piece = 'identity:6eWH';\n" + query, database="counts")
        _, empty, _ = self.pg.psql("DELETE FROM host_pieces;\n" + query, database="counts")
        self.assertEqual((whole.strip(), lacking.strip(), empty.strip()), ("clone-of",) * 3)
        for call, said in (("machineid_match_indexed('hosts', '%s', piece_counts => 0)" % clone, "piece_counts is the oid 0"),
                           ("machineid_match_indexed(0, '%s')" % clone, "no table given")):
            status, _, err = self.pg.psql("SELECT outcome FROM %s;" % call, check=False, database="counts")
            self.assertEqual(status, 3)
            self.assertIn(said, err)

    def test_eight_writers_never_deadlock_on_the_counts(self):
        """Eight clients at once: some insert and delete rows, others move
        rows from one line to another of other pieces and back, so that the
        count of one piece goes down while another's goes up; no statement
        fails, and the counts are a recount's."""
        pieces = iter("%s%s%s%s" % (a, b, c, d) for a in "ABCD" for b in "EFGH" for c in "IJ" for d in "KL")
        swaps = [("%s-Cajc-qQip-%s-%s-z1dJ-XmmV-lS9O-G86f-ol3x" % (next(pieces), next(pieces), next(pieces)),
                  "%s-Cajc-qQip-%s-%s-z1dJ-XmmV-lS9O-G86f-ol3x" % (next(pieces), next(pieces), next(pieces))) for _ in range(4)]
        rows = [line for a, b in swaps for line in (a, b) for _ in range(40)]
        self.pg.psql("CREATE DATABASE writers;")
        self.pg.psql(example("postgresql_schema.sql") + "CREATE TABLE swaps (k int PRIMARY KEY, a text, b text);\nINSERT INTO swaps VALUES %s;\n"
                     "INSERT INTO hosts (line) VALUES %s;\n" % (", ".join("(%d, '%s', '%s')" % (k, a, b) for k, (a, b) in enumerate(swaps)),
                                                                 ", ".join("('%s')" % line for line in rows)), database="writers")
        move = ("\\set k random(0, 3)\nUPDATE hosts SET line = (SELECT {1} FROM swaps WHERE k = :k) WHERE id IN "
                "(SELECT id FROM hosts WHERE line = (SELECT {0} FROM swaps WHERE k = :k) LIMIT 5 FOR UPDATE SKIP LOCKED);\n")
        churn = ("\\set k random(0, 3)\nINSERT INTO hosts (line) SELECT a FROM swaps WHERE k >= :k UNION ALL SELECT b FROM swaps WHERE k < :k;\n"
                 "DELETE FROM hosts WHERE id IN (SELECT id FROM hosts ORDER BY random() LIMIT 4 FOR UPDATE SKIP LOCKED);\n")
        scripts = []
        for name, text in (("forth", move.format("a", "b")), ("back", move.format("b", "a")), ("churn", churn)):
            scripts += ["-f", os.path.join(self.pg.root, name + ".sql")]
            with open(scripts[-1], "w") as f:
                f.write(text)
            os.chmod(scripts[-1], 0o644)
        run = self.pg.pgbench(["-n", "-c", "8", "-j", "8", "-T", "10"] + scripts + ["writers"])
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # pgbench counts the statements a deadlock failed, and goes on.
        failed = re.search(r"number of failed transactions: (\d+)", run.stdout)
        done = re.search(r"number of transactions actually processed: (\d+)", run.stdout)
        self.assertEqual((failed and failed.group(1), run.stderr.count("deadlock")), ("0", 0), run.stdout + run.stderr)
        self.assertGreater(int(done.group(1)), 100, run.stdout)
        _, differ, _ = self.pg.psql("SELECT count(*) FROM (SELECT piece, count(*) AS lines FROM hosts, unnest(machineid_evidence(line)) "
                                    "AS piece GROUP BY piece) AS a FULL JOIN host_pieces AS b USING (piece) "
                                    "WHERE coalesce(a.lines, 0) <> coalesce(b.lines, 0);", database="writers")
        self.assertEqual(differ.strip(), "0")

    def test_cancel_stops_the_aggregates_at_once(self):
        """The match and the reconcile over two million rows read without
        an index stop soon after a statement timeout wherever it falls: in
        the reading of the rows, their indexing or the weighing. Soon: half
        a second, or a twentieth of the whole statement on a slow build."""
        import time
        n = 2000000
        self.pg.psql("CREATE DATABASE many;")
        self.pg.psql("CREATE EXTENSION machineid;\nCREATE TABLE hosts (id bigint PRIMARY KEY, line text NOT NULL);\n"
                     "INSERT INTO hosts SELECT i, format('%%s-Cajc-qQip-%%s-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x', substr(md5(i::text), 1, 4), "
                     "substr(md5(i::text || 'x'), 1, 4)) FROM generate_series(1, %d) AS i;\nANALYZE hosts;\n" % n, database="many")
        queries = {"match": "SELECT (m).outcome FROM (SELECT machineid_match(id, line, '%s', %d) AS m FROM hosts) AS s;" % (WORKED, n),
                   "reconcile": "SELECT jsonb_array_length(machineid_reconcile(id, line ORDER BY id)) FROM hosts;"}
        for name, query in queries.items():
            started = time.monotonic()
            self.pg.psql(query, database="many")
            whole = time.monotonic() - started
            bound = max(0.5, whole / 20)
            for share in (0.15, 0.35, 0.55, 0.75):
                timeout = whole * share
                started = time.monotonic()
                status, _, err = self.pg.psql("SET statement_timeout = %d;\n%s" % (timeout * 1000, query), check=False, database="many")
                past = time.monotonic() - started - timeout
                if status == 0:
                    continue  # it ended before its timeout: nothing to stop
                self.assertIn("statement timeout", err)
                self.assertLess(past, bound, "%s: stopped %.2f s after a timeout at %.2f s of %.2f s" % (name, past, timeout, whole))

    def test_the_gin_index_finds_the_candidates(self):
        _, plan, _ = self.pg.psql("EXPLAIN (COSTS OFF) SELECT id FROM hosts WHERE machineid_evidence(line) && machineid_evidence('%s');"
                                  % PRESENTED[0][1])
        self.assertIn("Bitmap Index Scan on hosts_evidence", plan)

    def test_functions_are_immutable_strict_and_parallel_safe(self):
        _, out, _ = self.pg.psql("SELECT DISTINCT provolatile, proisstrict, proparallel FROM pg_proc WHERE proname LIKE 'machineid_%'"
                                 " AND prokind = 'f' AND proname NOT LIKE 'machineid_match_%' AND proname NOT LIKE 'machineid_reconcile_%'"
                                 " AND proname NOT IN ('machineid_stored_lines', 'machineid_stored_pieces', 'machineid_count_pieces');")
        self.assertEqual(out.strip(), "i|t|s")

    def test_stored_lines_and_the_update_from_1_2_0(self):
        """A database of 1.2.0 with its index, taken to the current version
        by ALTER EXTENSION UPDATE, then matches in one call; the store's
        size is the rows counted before any ANALYZE, the planner's count
        after."""
        self.pg.psql("CREATE DATABASE old;")
        schema = example("postgresql_schema.sql").replace("CREATE EXTENSION IF NOT EXISTS machineid;",
                                                         "CREATE EXTENSION machineid VERSION '1.2.0';")
        # What needs 1.7 (the index of pairs, the counts of pieces) after the update.
        since = schema.index("-- The pairs of pieces")
        schema, newer = schema[:since], schema[since:]
        rows = "".join("INSERT INTO hosts (label, line) VALUES ('%s', '%s');\n" % (label, line) for label, line in STORED[:50])
        self.pg.psql(schema + rows, database="old")
        _, out, _ = self.pg.psql("SELECT machineid_stored_lines('hosts');", check=False, database="old")
        self.assertEqual(out.strip(), "")  # not in 1.2.0
        self.pg.psql("ALTER EXTENSION machineid UPDATE;", database="old")
        _, out, _ = self.pg.psql("SELECT extversion FROM pg_extension WHERE extname = 'machineid';"
                                 "SELECT reltuples < 0 FROM pg_class WHERE relname = 'hosts';"
                                 "SELECT machineid_stored_lines('hosts');", database="old")
        self.assertEqual(out.split(), ["1.9", "t", "50"])
        self.pg.psql("INSERT INTO hosts (label, line) SELECT label, line FROM hosts; ANALYZE hosts;", database="old")
        _, out, _ = self.pg.psql("SELECT machineid_stored_lines('hosts');", database="old")
        self.assertEqual(out.strip(), "100")
        story, line, outcome, labels = PRESENTED[0]
        _, out, _ = self.pg.psql("\\set line '%s'\n\\i %s\n" % (line, os.path.join(EXAMPLES, "postgresql_match.sql")), database="old")
        # Each row stored twice is one host stored twice: still known.
        self.assertEqual(out.split("|")[0], outcome, story)
        # Before the index of pairs the update names, the indexed match
        # answers and says what it lacks; then it is made, and the match is quiet.
        _, out, err = self.pg.psql("SELECT outcome FROM machineid_match_indexed('hosts', '%s');" % line, database="old")
        self.assertEqual(out.split(), [outcome], story)
        self.assertIn("has no index on machineid_evidence_pairs(line)", err)
        _, out, err = self.pg.psql(newer + "INSERT INTO host_pieces SELECT piece, count(*) FROM hosts, unnest(machineid_evidence(line)) "
                                 "AS piece GROUP BY piece;\nSELECT outcome FROM machineid_match_indexed('hosts', '%s');\n"
                                 "SELECT outcome FROM machineid_match_indexed('hosts', '%s', piece_counts => 'host_pieces');"
                                 % (line, line), database="old")
        self.assertEqual(out.split(), [outcome, outcome], story)
        self.assertNotIn("has no index", err)

    def test_values_nulls_and_errors(self):
        other = "L1HR" + WORKED[4:]
        _, out, _ = self.pg.psql(
            "SELECT machineid_verdict('{w}', '{o}'), machineid_accepts('{w}', '{w}', 'identity+1'), machineid_evidence('{w}'),"
            " machineid_compare('{w}', '{o}') -> 'shared', machineid_verdict(NULL, '{w}') IS NULL,"
            " machineid_evidence('{w}', NULL) IS NULL, machineid_accepts('{w}', '{w}', NULL) IS NULL,"
            " machineid_judge('{w}', '{o}'), machineid_judge('{w}', '{w}');".format(w=WORKED, o=other))
        self.assertEqual(out.strip(), 'uncertain|t|{identity:6eWH,adapter:W2iu}|["adapter:W2iu"]|t|t|t|'
                                      '(uncertain,identity-changed-adapters-kept,1,1,f)|(same-host,,0,2,t)')
        for sql, message in [("SELECT machineid_verdict('abc', '%s')" % WORKED, "machineid_verdict: the first line: the line has 3"),
                             ("SELECT machineid_evidence('')", "machineid_evidence: the line has 0 characters"),
                             ("SELECT machineid_evidence(repeat('x', 10000000))", "the line has 10000000 characters"),
                             ("SELECT machineid_accepts('%s', '%s', 'most')" % (WORKED, WORKED), "invalid rule 'most'"),
                             ("SELECT machineid_compare('%s', '%s', '{%s}')" % (WORKED, WORKED, APP_ID),
                              "looks like a 128-bit ID but is not one"),
                             ("SELECT machineid_evidence('%s', '')" % WORKED, "the app ID is empty"),
                             ("SELECT machineid_match(1, '%s', '%s', 1)" % (WORKED, machineid.app_line(APP_ID)),
                              "machineid_match: the line is an app-specific line"),
                             ("SELECT machineid_evidence('%s')" % machineid.app_line(APP_ID),
                              "machineid_evidence: the line is an app-specific line (or not from this tool on Linux): give its app ID")]:
            status, _, err = self.pg.psql("\\set VERBOSITY verbose\n" + sql + ";", check=False)
            self.assertNotEqual(status, 0, sql)
            self.assertIn("ERROR:  22P02: ", err, sql)
            self.assertIn(message, err, sql)

    def test_several_connections_at_once(self):
        presented = [p[1] for p in PRESENTED[:120]]
        alone = self.matches(presented)
        with ThreadPoolExecutor(max_workers=4) as pool:
            together = list(pool.map(self.matches, [presented] * 4))
        self.assertEqual(together, [alone] * 4)


def store_file(rows, crlf=False):
    """A store file as people keep them: a comment, labels after a tab or
    spaces (with spaces, quotes and backslashes in them), blank rows; every
    row ending alike, in LF or CR LF."""
    text = "# the fleet, as exported\n"
    for i, (label, line) in enumerate(rows):
        text += ("%s\t%s \"rack 4\\b\"\n" if i % 3 == 0 else "  %s   %s\n" if i % 3 == 1 else "%s\n\n") % ((line, label) if i % 3 < 2 else (line,))
    return text.replace("\n", "\r\n") if crlf else text


def expected_rows(rows):
    """(label, line) as the store file above holds them."""
    return [(label + ' "rack 4\\b"' if i % 3 == 0 else label if i % 3 == 1 else None, line) for i, (label, line) in enumerate(rows)]


def reconciled(relations, ids):
    """{place: (host, duplicate of, clone family, re-image family)} by the
    places of the rows in the store (from 0), from rows named by ids."""
    place = {i: k for k, i in enumerate(ids)}
    return {place[r["id"]]: tuple(None if r[k] is None else place[r[k]] for k in ("host", "duplicate_of", "clone_family", "reimage_family"))
            for r in relations}


class StoreFiles(unittest.TestCase):
    """A store file loaded into SQLite and PostgreSQL by their own tools as
    documented, and the whole store reconciled by every front end alike.
    The store: the fleet's lines, with presented lines that are known stored
    after their hosts (one host stored twice), some rows again (exact
    duplicates), and clones and re-images of stored hosts."""

    @classmethod
    def setUpClass(cls):
        rows = list(STORED[:400])
        rows += [("again-%d" % i, line) for i, (_, line, outcome, _) in enumerate(PRESENTED) if outcome == "known"][:60]
        rows += [("dup-%d" % i, line) for i, (_, line) in enumerate(STORED[:20])]
        rows += [("image-%d" % i, line) for i, (_, line, outcome, _) in enumerate(PRESENTED) if outcome in ("clone-of", "re-image-of")][:20]
        cls.rows = rows
        cls.dir = tempfile.mkdtemp()
        cls.store = os.path.join(cls.dir, "stored-lines.txt")
        with open(cls.store, "w") as f:
            f.write(store_file(rows))
        os.chmod(cls.dir, 0o755)
        os.chmod(cls.store, 0o644)
        run = subprocess.run([INSPECTOR, "--reconcile", cls.store, "--json=short"], capture_output=True, text=True, timeout=120)
        found = views.parsed("reconcile", run.stdout)
        # The inspector's reconcile by place: its rows are the file's.
        line_rows = [number for number, text in enumerate(store_file(rows).split("\n"), start=1)
                     if text.strip() and not text.startswith("#")]
        relations = []
        dup = {d["row"]: d["of"] for d in found["duplicates"]}
        host_of, clone_of, reimage_of = {}, {}, {}
        for h in found["stored_several_times"]:
            for r in h["rows"]:
                host_of[r["row"]] = h["rows"][0]["row"]
        for families, into in ((found["clone_families"], clone_of), (found["reimage_families"], reimage_of)):
            for f in families:
                for h in f["hosts"]:
                    into[h["row"]] = f["hosts"][0]["row"]
        for row in line_rows:
            host = host_of.get(row, row)
            if host == row and row not in dup and row not in clone_of and row not in reimage_of and row not in host_of:
                continue
            relations.append({"id": row, "host": host, "duplicate_of": dup.get(row), "clone_family": clone_of.get(host),
                              "reimage_family": reimage_of.get(host)})
        cls.inspector = reconciled(relations, line_rows)
        cls.assert_has_everything(cls.inspector)

    @staticmethod
    def assert_has_everything(places):
        kinds = [any(v[k] is not None and (k > 0 or v[0] != p) for p, v in places.items()) for k in range(4)]
        assert kinds[:2] == [True, True] and (kinds[2] or kinds[3]), "the store should hold hosts of several rows, duplicates and families"

    def test_sqlite(self):
        with tempfile.TemporaryDirectory() as d:
            db = os.path.join(d, "fleet.db")
            for crlf in (False, True):
                with open(self.store + ".crlf", "w") as f:
                    f.write(store_file(self.rows, crlf))
                if os.path.exists(db):
                    os.unlink(db)
                # As the README and the load file say, the schema read twice.
                cmd = ["sqlite3", db, ".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"),
                       ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"), ".read %s" % os.path.join(EXAMPLES, "sqlite_load.sql")]
                with open(self.store + ".crlf") as f:
                    run = subprocess.run(cmd, stdin=f, capture_output=True, text=True, timeout=120)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                con = sqlite3.connect(db)
                self.assertEqual(con.execute("SELECT label, line FROM hosts ORDER BY id").fetchall(), expected_rows(self.rows))
                self.assertEqual(con.execute("SELECT n FROM host_count").fetchall(), [(len(self.rows),)])
                con.close()
            run = subprocess.run(["sqlite3", db, ".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_reconcile.sql")],
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(run.stderr, "")
            relations = [dict(zip(("id", "label", "host", "duplicate_of", "clone_family", "reimage_family"),
                                  [int(v) if v and k != 1 else (v or None) for k, v in enumerate(row.split("|")[:6])]))
                         for row in run.stdout.splitlines()]
            self.assertEqual(reconciled(relations, list(range(1, len(self.rows) + 1))), self.inspector)
            # Read without the extension, the schema stops before making anything.
            fresh = os.path.join(d, "fresh.db")
            run = subprocess.run(["sqlite3", fresh, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql")], capture_output=True,
                                 text=True, timeout=60)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("no such function: machineid_evidence", run.stderr)
            self.assertEqual(sqlite3.connect(fresh).execute("SELECT count(*) FROM sqlite_master").fetchone(), (0,))

    def test_postgresql(self):
        pg_cluster.unavailable_under_ci(self)
        pg = pg_cluster.Cluster(PG_BUILD, PG_SOURCE)
        try:
            schema = example("postgresql_schema.sql")
            pg.psql("CREATE DATABASE fleet;")
            pg.psql(schema + schema, database="fleet")  # again over a database that has it
            for crlf in (False, True):
                pg.psql("TRUNCATE hosts RESTART IDENTITY;", database="fleet")
                with open(self.store + ".crlf", "w") as f:
                    f.write(store_file(self.rows, crlf))
                cmd = ["psql", "-X", "-q", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f", os.path.join(EXAMPLES, "postgresql_load.sql")]
                with open(self.store + ".crlf") as f:
                    run = subprocess.run(cmd, stdin=f, capture_output=True, text=True, timeout=120)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                _, out, _ = pg.psql("SELECT coalesce(label, '<null>') || E'\\x01' || line FROM hosts ORDER BY id;", database="fleet")
                self.assertEqual([tuple(r.split("\x01")) for r in out.splitlines()],
                                 [(label or "<null>", line) for label, line in expected_rows(self.rows)])
            _, out, _ = pg.psql(example("postgresql_reconcile.sql"), database="fleet")
            relations = [dict(zip(("id", "label", "host", "duplicate_of", "clone_family", "reimage_family"),
                                  [int(v) if v and k != 1 else (v or None) for k, v in enumerate(row.split("|")[:6])]))
                         for row in out.splitlines()]
            self.assertEqual(reconciled(relations, list(range(1, len(self.rows) + 1))), self.inspector)
            # The match without its line, or with a malformed one, says so
            # with an error and psql's status 3, as psql -f runs it.
            match = ["psql", "-X", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f", os.path.join(EXAMPLES, "postgresql_match.sql")]
            for extra, words in (([], "postgresql_match.sql: no line to match: run psql with -v line=LINE"),
                                 (["-v", "line=abc"], "machineid_evidence: the line has 3 characters")):
                run = subprocess.run(match + extra, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 3, run.stderr)
                self.assertIn(words, run.stderr)
            # A malformed line stops the load with nothing of it stored.
            with open(self.store + ".bad", "w") as f:
                f.write(WORKED + " ok\nabc bad\n")
            with open(self.store + ".bad") as f:
                run = subprocess.run(cmd, stdin=f, capture_output=True, text=True, timeout=120)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("machineid_row_line: row 2: the line has 3 characters", run.stderr)
            _, out, _ = pg.psql("SELECT count(*) FROM hosts;", database="fleet")
            self.assertEqual(out.strip(), str(len(self.rows)))
        finally:
            pg.stop()


# Enrolments, one after another into an empty store: (line, label, also,
# outcome, what was done, id, host row), as getmachineid-inspect --enroll
# gives them for a file store whose rows are the ids.
MOVED = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
ENROLMENTS = [(WORKED, "web-01", "", "new", "new-host", 1, None), (WORKED, "again", "", "known", "unchanged", 1, 1),
              (MOVED, "", "", "known", "host-row", 2, 1), ("6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "vm", "", "clone-of",
                                                          "not-enrolled", None, None),
              ("6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "vm", "clone-of", "clone-of", "new-host", 3, None),
              (NOTHING, "box", "", "new", "not-enrolled", None, None)]


# A new host that eight enrol at the same moment.
AT_ONCE = "ZZZZ-Cajc-qQip-YYYY-XXXX-z1dJ-XmmV-lS9O-G86f-ol3x"


class Enrolment(unittest.TestCase):
    """The documented enrolment in SQLite and PostgreSQL: the inspector's
    decisions, and enrollers at the same moment that enrol one new host
    once."""

    def assertEnrolsAsTheInspector(self, enroll):
        """enroll(line, label, also) runs the documented enrolment: the
        steps give the inspector's results, and eight enrolments of one new
        host at the same moment give one new host."""
        got = []
        for line, label, also, *_ in ENROLMENTS:
            run = enroll(line, label, also)
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            outcome, enrolled, row, host = run.stdout.strip().split("|")
            got.append((outcome, enrolled, int(row) if row else None, int(host) if host else None))
        self.assertEqual(got, [tuple(e[3:]) for e in ENROLMENTS])
        with ThreadPoolExecutor(8) as pool:
            runs = list(pool.map(lambda k: enroll(AT_ONCE, "at-once-%d" % k), range(8)))
        self.assertEqual([(r.returncode, r.stderr) for r in runs], [(0, "")] * 8, [r.stdout for r in runs])
        self.assertEqual(sorted(r.stdout.split("|")[1] for r in runs), ["new-host"] + ["unchanged"] * 7)

    def inspector_rows(self):
        with tempfile.TemporaryDirectory() as d:
            store, got = os.path.join(d, "store.txt"), []
            for line, label, also, *_ in ENROLMENTS:
                cmd = [INSPECTOR, "--json=short", "--enroll", line, store, "--create"] + (["--label=" + label] if label else []) + \
                    (["--enroll-also=" + also] if also else [])
                r = json.loads(subprocess.run(cmd, capture_output=True, text=True, timeout=60).stdout)
                got.append((r["outcome"], r["enrolled"], r["row"], r["host_row"]))
            return got

    def test_the_inspector(self):
        self.assertEqual(self.inspector_rows(), [tuple(e[3:]) for e in ENROLMENTS])

    def test_sqlite(self):
        with tempfile.TemporaryDirectory() as d:
            db = os.path.join(d, "fleet.db")
            subprocess.run(["sqlite3", db, ".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql")],
                           check=True, timeout=60)

            def enroll(line, label, also=""):
                cmd = ["sqlite3", "-cmd", ".timeout 60000", db, ".load %s" % SQLITE_EXTENSION, ".parameter set :line '%s'" % line,
                       ".parameter set :label '%s'" % label, ".parameter set :also '%s'" % also,
                       ".read %s" % os.path.join(EXAMPLES, "sqlite_enroll.sql")]
                return subprocess.run(cmd, capture_output=True, text=True, timeout=120)
            self.assertEnrolsAsTheInspector(enroll)
            con = sqlite3.connect(db)
            self.assertEqual(con.execute("SELECT count(*) FROM hosts WHERE line = ?", (AT_ONCE,)).fetchone(), (1,))

    def test_postgresql(self):
        pg_cluster.unavailable_under_ci(self)
        pg = pg_cluster.Cluster(PG_BUILD, PG_SOURCE)
        try:
            pg.psql("CREATE DATABASE fleet;")
            pg.psql(example("postgresql_schema.sql"), database="fleet")

            def enroll(line, label, also=""):
                cmd = ["psql", "-X", "-q", "-A", "-t", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-v", "line=" + line,
                       "-v", "label=" + label, "-v", "also=" + also, "-f", os.path.join(EXAMPLES, "postgresql_enroll.sql")]
                return subprocess.run(cmd, capture_output=True, text=True, timeout=120)
            self.assertEnrolsAsTheInspector(enroll)
            _, out, _ = pg.psql("SELECT count(*) FROM hosts WHERE line = '%s';" % AT_ONCE, database="fleet")
            self.assertEqual(out.strip(), "1")
            # Without a line, it says so.
            run = subprocess.run(["psql", "-X", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f",
                                  os.path.join(EXAMPLES, "postgresql_enroll.sql")], capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 3)
            self.assertIn("no line to enroll", run.stderr)
        finally:
            pg.stop()


class PartitionedStore(unittest.TestCase):
    """A store partitioned over three PostgreSQL servers on the loopback,
    through a coordinator with postgres_fdw, as the documented coordinator
    and shard files make it: the documented match gives every presented
    line the outcome, hosts and chance one server gives on the same fleet,
    with the search for candidates sent to the shards; the enrolment through
    the coordinator enrols a new host once, however many enrol it at once."""

    def test_the_same_outcomes_as_one_server(self):
        pg_cluster.unavailable_under_ci(self)
        servers = []
        try:
            shards = [pg_cluster.Cluster(PG_BUILD, PG_SOURCE, loopback=True) for _ in range(3)]
            servers += shards
            coordinator = pg_cluster.Cluster(PG_BUILD, PG_SOURCE)
            servers.append(coordinator)
            coordinator.psql("CREATE DATABASE fleet; CREATE DATABASE single;")
            variables = pg_cluster.partitioned(coordinator, "fleet", shards)
            coordinator.psql(example("postgresql_coordinator.sql"), variables, database="fleet")  # again over itself
            coordinator.psql(example("postgresql_schema.sql"), database="single")
            rows = "".join("INSERT INTO hosts (label, line) VALUES ('%s', '%s');\n" % row for row in STORED)
            for database in ("fleet", "single"):
                coordinator.psql(rows + "ANALYZE hosts;\n", database=database)
            # Every shard holds a part, and the whole is the store's size.
            parts = [int(shard.psql("SELECT count(*) FROM hosts;", database="fleet")[1]) for shard in shards]
            self.assertEqual(sum(parts), len(STORED))
            self.assertTrue(all(parts), parts)
            _, out, _ = coordinator.psql("SELECT machineid_stored_lines('hosts');", database="fleet")
            self.assertEqual(int(out), len(STORED))
            presented = [line for _, line, _, _ in PRESENTED]
            script = "".join("\\set line '%s'\n\\i %s\n" % (line, os.path.join(EXAMPLES, "postgresql_match.sql")) for line in presented)
            got = {database: coordinator.psql(script, database=database)[1].splitlines() for database in ("fleet", "single")}
            self.assertEqual(len(got["single"]), len(presented))
            self.assertEqual(got["fleet"], got["single"])
            self.assertIn("known", {row.split("|")[0] for row in got["fleet"]})
            # The candidates are found on the shards, by their index.
            _, plan, _ = coordinator.psql("EXPLAIN (VERBOSE, COSTS OFF) SELECT id FROM hosts WHERE machineid_evidence(line) && "
                                          "machineid_evidence('%s');" % WORKED, database="fleet")
            self.assertEqual(plan.count("Remote SQL:"), 3, plan)
            self.assertIn("machineid_evidence(line) && ", plan.split("Remote SQL:")[1])
            # Eight enrolments of one new host through the coordinator at
            # once: one row, on one shard.
            cmd = ["psql", "-X", "-q", "-A", "-t", "-h", coordinator.socket, "-U", "postgres", "-d", "fleet", "-v", "line=" + AT_ONCE,
                   "-f", os.path.join(EXAMPLES, "postgresql_enroll.sql")]
            with ThreadPoolExecutor(8) as pool:
                runs = list(pool.map(lambda k: subprocess.run(cmd + ["-v", "label=at-once-%d" % k], capture_output=True, text=True,
                                                              timeout=120), range(8)))
            self.assertEqual([(r.returncode, r.stderr) for r in runs], [(0, "")] * 8)
            self.assertEqual(sorted(r.stdout.split("|")[1] for r in runs), ["new-host"] + ["unchanged"] * 7)
            self.assertEqual(sum(int(shard.psql("SELECT count(*) FROM hosts WHERE line = '%s';" % AT_ONCE, database="fleet")[1])
                                 for shard in shards), 1)
        finally:
            for server in servers:
                server.stop()


# Store files at the edges of a row's grammar: (what, the file's bytes, the
# rows every reader takes as (line, label), or the words of the error that
# names the bad row, and what a load gives where its tool differs, as the
# load files say).
OTHER = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
EDGES = [
    ("rows ending in LF and in CR LF", ("%s a\r\n%s\tb c\n\r\n# note\r\n" % (WORKED, OTHER)).encode(), [(WORKED, "a"), (OTHER, "b c")]),
    ("a label of 4,046 bytes, the longest row", ("%s %s\n" % (WORKED, "l" * 4046)).encode(), [(WORKED, "l" * 4046)]),
    ("a label of 5,000 bytes", ("%s ok\n%s %s\n" % (OTHER, WORKED, "l" * 5000)).encode(), "row 2: longer than 4096 bytes"),
    ("UTF-8 in a label", ("%s h\u00e9llo w\u00f6rld\n" % WORKED).encode(), [(WORKED, "h\u00e9llo w\u00f6rld")]),
    ("a carriage return inside a label", ("%s ok\n%s a\rb\n" % (OTHER, WORKED)).encode(), "row 2: byte 52 is the control character 0x0d",
     {"postgresql": "unquoted carriage return found in data"}),
    ("a malformed line", ("# fleet\n%s\n\nabc label\n" % WORKED).encode(), "row 4: the line has 3 characters"),
    ("a line with a byte-order mark", ("\ufeff%s\n" % WORKED).encode(), "row 1: the line has 52 bytes, 3 of them not ASCII: it starts with a byte-order mark",
     {"sqlite": [(WORKED, None)]}),
]


class StoreRowsAgree(unittest.TestCase):
    """Every reader of a store file takes its rows alike: the inspector, the
    Python module and both SQL loads, through the one grammar of a row."""

    def loads(self, load, route=None):
        """For each edge, what load(path) gave: [(line, label)] or the error."""
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)
            for what, data, expected, *differs in EDGES:
                expected = differs[0].get(route, expected) if differs else expected
                path = os.path.join(d, "store.txt")
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, 0o644)
                with self.subTest(what):
                    got = load(path)
                    if isinstance(expected, str):
                        self.assertIsInstance(got, str, "%s: loaded %r" % (what, got))
                        self.assertIn(expected, got)
                    else:
                        self.assertEqual(got, expected)

    def test_inspector_and_python(self):
        def inspector(path):
            run = subprocess.run([INSPECTOR, "--reconcile", path, "--json=short"], capture_output=True, text=True, timeout=60)
            if run.returncode == 2:
                return run.stderr
            return [(r.line, r.label) for r in machineid.read_store(path)]

        def python(path):
            try:
                rows = [(r.line, r.label) for r in machineid.read_store(path)]
                machineid.Store(path)  # which checks each line too
                return rows
            except ValueError as e:
                return str(e)
        self.loads(inspector)
        self.loads(python)

    def test_sqlite_load(self):
        def load(path):
            with tempfile.TemporaryDirectory() as d:
                db = os.path.join(d, "fleet.db")
                cmd = ["sqlite3", db, ".load %s" % SQLITE_EXTENSION, ".read %s" % os.path.join(EXAMPLES, "sqlite_schema.sql"),
                       ".read %s" % os.path.join(EXAMPLES, "sqlite_load.sql")]
                with open(path) as f:
                    run = subprocess.run(cmd, stdin=f, capture_output=True, text=True, timeout=60)
                rows = sqlite3.connect(db).execute("SELECT line, label FROM hosts ORDER BY id").fetchall()
                if run.returncode != 0:
                    self.assertEqual(rows, [], "a failed load stores nothing")
                    return run.stderr
                self.assertEqual(run.stderr, "")
                return rows
        self.loads(load, "sqlite")

    def test_postgresql_load(self):
        pg_cluster.unavailable_under_ci(self)
        pg = pg_cluster.Cluster(PG_BUILD, PG_SOURCE)
        try:
            pg.psql("CREATE DATABASE fleet;")
            pg.psql(example("postgresql_schema.sql"), database="fleet")

            def load(path):
                pg.psql("TRUNCATE hosts RESTART IDENTITY;", database="fleet")
                cmd = ["psql", "-X", "-q", "-h", pg.socket, "-U", "postgres", "-d", "fleet", "-f", os.path.join(EXAMPLES, "postgresql_load.sql")]
                with open(path) as f:
                    run = subprocess.run(cmd, stdin=f, capture_output=True, text=True, timeout=60)
                _, out, _ = pg.psql("SELECT line || E'\\x01' || coalesce(label, '') FROM hosts ORDER BY id;", database="fleet")
                rows = [tuple(r.split("\x01")) for r in out.splitlines()]
                if run.returncode != 0:
                    self.assertEqual(rows, [], "a failed load stores nothing")
                    return run.stderr
                self.assertEqual(run.stderr, "")
                return [(line, label or None) for line, label in rows]
            self.loads(load, "postgresql")
        finally:
            pg.stop()


if __name__ == "__main__":
    if INSPECTOR is None:
        sys.exit(__doc__)
    unittest.main(verbosity=2)
