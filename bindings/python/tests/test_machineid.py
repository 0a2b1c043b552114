"""The Python module against the library it loads, and the tool's own line.
Run with the installed package, or from the source tree with PYTHONPATH
naming bindings/python/ and the library's folder on LD_LIBRARY_PATH."""
import copy
import dataclasses
import errno
import os
import pickle
import warnings
import re
import resource
import shutil
import subprocess
import sys

import pytest

import machineid

TOOL = os.environ.get("MACHINEID_TOOL") or shutil.which("getmachineid")
INSPECTOR = os.environ.get("MACHINEID_INSPECTOR") or shutil.which("getmachineid-inspect")


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, check=True, text=True).stdout.strip()


def test_line_is_the_tools():
    assert machineid.line() == run(TOOL)


@pytest.mark.parametrize("app_id", ["com.example.licensing", b"com.example.licensing", "ünï"])
def test_app_line_is_the_inspectors(app_id):
    text = app_id.decode() if isinstance(app_id, bytes) else app_id
    assert machineid.app_line(app_id) == run(INSPECTOR, "--app-specific=" + text)


# The worked example of the README (identity file and eth0 00:1a:2b:3c:4d:5e
# after the loopback), the same host without its identity file, and the
# line of a host with neither an identity file nor an adapter.
WORKED = "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
NO_IDENTITY = "L1HR-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
NOTHING = "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"


def test_app_ids_as_people_write_them():
    forms = ["5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f", "5F0C1A9E3B7D42C68E1F0A2B3C4D5E6F", "5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f",
             bytes.fromhex("5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f")]
    assert len({machineid.app_line(f) for f in forms}) == 1


@pytest.mark.parametrize("app_id", ["5f0c1a9e3b7d42c68e1f0a2b3c4d5e6", "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f0",
                                    "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f ", "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f\r",
                                    "{5f0c1a9e-3b7d-42c6-8e1f-0a2b3c4d5e6f}", "5f0c1a9e3b7d-42c6-8e1f-0a2b3c4d5e6f"])
def test_a_mistyped_app_id_is_refused_everywhere(app_id):
    for call in (lambda: machineid.app_line(app_id), lambda: machineid.compare(WORKED, WORKED, app_id=app_id),
                 lambda: machineid.accepts(WORKED, WORKED, "identity", app_id=app_id),
                 lambda: machineid.evidence(WORKED, app_id=app_id)):
        with pytest.raises(ValueError, match="looks like a 128-bit ID but is not one"):
            call()


def test_an_empty_app_id_is_refused_everywhere():
    for call in (lambda: machineid.app_line(""), lambda: machineid.compare(WORKED, WORKED, app_id=""),
                 lambda: machineid.accepts(WORKED, WORKED, "identity", app_id=b""),
                 lambda: machineid.evidence(WORKED, app_id="")):
        with pytest.raises(ValueError, match="the app ID is empty"):
            call()


def test_evidence():
    assert machineid.evidence(WORKED) == machineid.Evidence(
        True, ("identity:6eWH", "adapter:W2iu"), False, (True, False, False, True, False, False, False, False, False, False))
    assert machineid.evidence(NO_IDENTITY).pieces == ("adapter:W2iu",)
    nothing = machineid.evidence(NOTHING)
    assert (nothing.known, nothing.pieces, nothing.identifies_nothing) == (True, (), True)
    app = machineid.app_line("com.example.licensing")
    assert not machineid.evidence(app).known
    assert machineid.evidence(app, app_id="com.example.licensing").known


def test_compare_and_accepts():
    same = machineid.compare(WORKED, WORKED)
    assert (same.verdict, same.case, same.equal) == ("same-host", None, True)
    # Places are indices, 0 among them; a group with no place has None.
    assert same.groups[0][:2] == (machineid.GroupFinding("equal", 0), machineid.GroupFinding("equal", 1))
    assert machineid.compare(WORKED, NO_IDENTITY).groups[0][0].place is None
    assert (same.evidence_known, same.identity_shared, same.shared) == (True, True, ("identity:6eWH", "adapter:W2iu"))
    changed = machineid.compare(WORKED, NO_IDENTITY)
    assert changed.groups[0][0].cls == "changed" and not changed.identity_equal
    assert (changed.verdict, changed.case, changed.shared) == ("uncertain", "identity-changed-adapters-kept", ("adapter:W2iu",))
    assert machineid.accepts(WORKED, WORKED, "identity+1")
    assert not machineid.accepts(WORKED, NO_IDENTITY, "identity")
    # Two hosts without identity file and adapters: equal groups carry nothing.
    nothing = machineid.compare(NOTHING, NOTHING)
    assert (nothing.verdict, nothing.case) == ("uncertain", "identifies-nothing")
    assert nothing.identity_equal and not nothing.identity_shared  # group 0 equal, but no evidence
    assert not any(machineid.accepts(NOTHING, NOTHING, rule) for rule in ("identity", "identity+1", "1", "2"))
    app = machineid.app_line("app")
    mixed = machineid.compare(machineid.line(), app, app_id="app")
    assert (mixed.verdict, mixed.case) == ("uncertain", "not-comparable")
    blind = machineid.compare(app, app)
    assert (blind.verdict, blind.case, blind.evidence_known, blind.evidence) == ("uncertain", "app-id-needed", False, ((), ()))
    assert not machineid.accepts(app, app, "1")


def test_match():
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"  # WORKED after a bridge came up ahead
    known = machineid.match(moved, [("web-01", WORKED), NOTHING, ("clone", "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")])
    assert (known.outcome, known.deciding, known.candidates[0].label, known.candidates[0].index) == ("known", 1, "web-01", 0)
    assert [c.label for c in known.candidates] == ["web-01", "clone"]
    assert known.candidates[0].comparison.verdict == "same-host"  # made when asked for
    # One host stored twice is one host, known with both rows.
    twice = machineid.match(moved, [WORKED, WORKED])
    assert (twice.outcome, twice.deciding, twice.hosts) == ("known", 2, 1)
    # A bound of the caller's: what the moved host shares has the chance
    # 2.0e-5 (the model of tests/fleet/chance_fleet.py over these lines).
    stored = [("web-01", WORKED), NOTHING, ("clone", "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")]
    strict = machineid.match(moved, stored, chance_bound=1e-5)
    assert (strict.outcome, strict.possibly, strict.chance_bound) == ("new", "known", 1e-5)
    assert abs(strict.candidates[0].chance - 2.0348896267401715e-05) < 1e-15
    assert machineid.Store(stored).reconcile(chance_bound=1e-6).hosts
    for bad in (0, 1, -0.5, 2, "0.01", True, None):
        with pytest.raises(ValueError, match="chance_bound must be a number strictly between 0 and 1"):
            machineid.match(moved, stored, chance_bound=bad)
    assert machineid.match(moved, ["6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"]).outcome == "clone-of"
    assert machineid.match(moved, [NO_IDENTITY.replace("W2iu", "oOwa")]).outcome == "re-image-of"
    nothing = machineid.match(NOTHING, [NOTHING])
    assert (nothing.outcome, nothing.identifies_nothing, nothing.candidates) == ("new", True, ())
    with pytest.raises(ValueError, match="the store: row 2: the line has 3 characters"):
        machineid.match(moved, [WORKED, "abc"])
    app = machineid.app_line("com.example.licensing")
    with pytest.raises(ValueError, match="an app-specific line .*: give its app ID"):
        machineid.match(app, [WORKED])
    with pytest.raises(ValueError, match="the store: row 1: an app-specific line .*: give the app ID of the store's lines"):
        machineid.match(WORKED, [app])
    assert machineid.match(app, [app], app_id="com.example.licensing").outcome == "known"


def test_a_store_file_as_the_inspector_reads_it(tmp_path):
    """A store file by its path or open, or its rows: labels after a space
    or a tab, comments, blank rows and CR LF row ends, rows numbered from 1
    as the inspector numbers them; the same candidates as the inspector's."""
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
    rows = "# the fleet\n%s web 01\r\n\n  %s\tvm-7  \n%s\n" % (WORKED, clone, NOTHING)
    path = tmp_path / "hosts.txt"
    path.write_text(rows)
    expected = [(2, "web 01"), (4, "vm-7")]
    for stored in (str(path), path, open(path), rows.splitlines(keepends=True)):
        m = machineid.match(moved, stored)
        assert m.outcome == "known", stored
        assert [(c.row, c.label) for c in m.candidates] == expected, stored
    if INSPECTOR:
        out = subprocess.run([INSPECTOR, "--match", moved, str(path), "--json"], capture_output=True, text=True).stdout
        assert [(c["row"], c["label"]) for c in __import__("json").loads(out)["candidates"]] == expected
    path.write_text(WORKED + "\n" + WORKED + "\rx\n")
    with pytest.raises(ValueError, match="hosts.txt: row 2: byte 50 is the control character 0x0d \\(a carriage return"):
        machineid.Store(path)
    path.write_text(WORKED + "\n\n" + machineid.app_line("com.example.licensing") + " licence\n")
    with pytest.raises(ValueError, match="hosts.txt: row 3: an app-specific line .*: give the app ID of the store's lines"):
        machineid.Store(path)
    assert len(machineid.Store(path, app_id="com.example.licensing")) == 2


def test_a_torn_last_row_is_left_out_with_a_warning(tmp_path):
    """Every append ends its rows with a line feed, so a last row without
    one, whatever it holds, is what an interrupted append leaves: the
    reader warns and goes on; a malformed row with its line feed, or one
    given as a string, stays an error."""
    store = tmp_path / "store.txt"
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    cases = [(WORKED + " web\n" + WORKED[:17], [WORKED], "row 2: 17 bytes without a line feed, a row not yet whole"),
             (WORKED + " web\n" + moved + " la", [WORKED], "row 2: 52 bytes without a line feed, a row not yet whole"),
             (WORKED + " web\n" + moved + " la\n", [WORKED, moved], None)]
    for text, lines, warned in cases:
        store.write_text(text)
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            assert [r.line for r in machineid.read_store(str(store))] == lines
            assert len(machineid.Store(str(store))) == len(lines)
        # Once by read_store, once by the Store reading the file.
        assert [str(w.message).startswith("%s: %s" % (store, warned)) for w in said] == ([] if warned is None else [True, True])
    store.write_text(WORKED + " web\n" + WORKED[:17] + "\n")
    with pytest.raises(ValueError, match="row 2: the line has 17 characters"):
        machineid.Store(str(store))
    with pytest.raises(ValueError, match="row 2: the line has 17 characters"):
        machineid.Store([WORKED, WORKED[:17]])


def test_the_match_example_takes_every_store_the_inspector_takes(tmp_path):
    example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples", "match_stored.py")
    if not os.path.exists(example):
        pytest.skip("the examples are not beside the tests (an installed package's tests)")
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    store = tmp_path / "hosts.txt"
    store.write_text("# stored\n%s\tweb 01\r\n\n%s\n" % (WORKED, WORKED))
    env = dict(os.environ)
    found = subprocess.run([sys.executable, example, str(store), moved], capture_output=True, text=True, env=env)
    assert (found.returncode, found.stdout) == (0, "known row 4 row 2 (web 01)\n"), found
    hosts = subprocess.run([sys.executable, example, "--reconcile", str(store)], capture_output=True, text=True, env=env)
    assert (hosts.returncode, hosts.stdout) == (0, "1 hosts\none host: row 2 (web 01), row 4\nrow 4 is row 2's line\n"), hosts
    store.write_text("abc\n")
    bad = subprocess.run([sys.executable, example, str(store), moved], capture_output=True, text=True, env=env)
    assert (bad.returncode, bad.stderr.split(":")[1:3]) == (1, [" %s" % store, " row 1"]), bad


def test_reconcile():
    """The hosts a store holds: the worked host stored three times (rows 1,
    3 and 6, row 6 a duplicate of row 1), its clone and its re-image, each
    a family with it, and a line that identifies nothing, a host of its
    own. Chances are the model's, among the 5 others (5 identities and 7
    adapters of 6 rows, taken to 5): P(Poisson(4.17 * prior of 6eWH) >= 1)
    and P(Poisson(5.83 / 2^16) >= 1)."""
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    store = machineid.Store([WORKED + " web-1", "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", moved,
                             "ZZZZ-Cajc-qQip-W2iu-AAAA-z1dJ-XmmV-lS9O-G86f-ol3x", NOTHING, WORKED])
    r = store.reconcile()
    assert [(h.rows, h.labels) for h in r.hosts] == [((1, 3, 6), ("web-1", None, None)), ((2,), (None,)), ((4,), (None,)),
                                                      ((5,), (None,))]
    assert r.duplicates == ((6, 1),)
    assert [f.hosts for f in r.clone_families] == [(1, 2)]
    assert [f.hosts for f in r.reimage_families] == [(1, 4)]
    assert abs(r.clone_families[0].chance - 0.00015029407692686094) < 1e-15
    assert abs(r.reimage_families[0].chance - 8.900564162741253e-05) < 1e-15
    assert machineid.Store([]).reconcile() == machineid.Reconciliation((), (), (), ())


def test_match_weighs_chance_in_a_store():
    """In a store of 10,000 lines an identity shared alone is as much as 8
    in 10 new hosts share by chance (the model's 0.82886, tests/fleet/
    chance_fleet.py): a possible clone only. One store serves many
    matches."""
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
    store = machineid.Store(["XXXX-Cajc-qQip-YYYY-ZZZZ-z1dJ-XmmV-lS9O-G86f-ol3x"] * 9999 + [("vm-7", clone)])
    m = store.match(moved)
    assert (m.outcome, m.possibly, m.deciding, m.stored_lines) == ("new", "clone-of", 0, 10000)
    c = m.candidates[0]
    assert (c.label, c.index, c.supports, c.family, c.explained_by_chance) == ("vm-7", 9999, "clone-of", 1, True)
    assert abs(c.chance - 0.828856019609389) < 1e-12
    store.add(WORKED, "web-01")
    m = store.match(moved)
    assert (m.outcome, m.deciding, m.candidates[0].label, m.candidates[0].supports) == ("known", 1, "web-01", "known")
    assert len(store) == 10001


def test_a_held_stores_candidates_are_made_when_read():
    """A held store's match makes its candidates when they are first read:
    the same candidates every read, those of the rows the store held when
    it matched, and a match copied, pickled or replaced carries them, not
    the store."""
    moved = "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x"
    clone = "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x"
    store = machineid.Store(["XXXX-Cajc-qQip-YYYY-ZZZZ-z1dJ-XmmV-lS9O-G86f-ol3x"] * 20000 + [("vm-7", clone), ("web-01", WORKED)])
    m, copied, replaced = store.match(moved), copy.copy(store.match(moved)), dataclasses.replace(store.match(moved), outcome="new")
    store.add(moved, "later")  # after the matches: not among their candidates
    pickled = pickle.dumps(m)
    assert len(pickled) < 4000  # the candidates, not the store's 20,002 rows
    again = pickle.loads(pickled)
    read = m.candidates
    assert read is m.candidates
    assert [(c.label, c.index, c.row, c.line, c.supports) for c in read] == [("web-01", 20001, 20002, WORKED, "known"),
                                                                            ("vm-7", 20000, 20001, clone, "clone-of")]
    assert read[0].comparison.verdict == "same-host"
    assert (again, copied, replaced.candidates, replaced.outcome) == (m, m, read, "new")
    assert store.match(moved).candidates[0].label == "later"


def test_errors_say_what_is_wrong():
    with pytest.raises(ValueError, match="machineid.compare: the first line: the line has 3 characters"):
        machineid.compare("abc", WORKED)
    with pytest.raises(ValueError, match="invalid rule 'most'"):
        machineid.accepts(WORKED, WORKED, "most")
    with pytest.raises(TypeError):
        machineid.app_line(5)


def test_no_free_descriptor_raises_machine_id_error():
    machineid.line()  # loads the library first
    lowest = os.dup(0)
    os.close(lowest)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (lowest, hard))
    try:
        with pytest.raises(machineid.MachineIdError) as raised:
            machineid.line()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    assert raised.value.errno == errno.EMFILE
    assert machineid.line()


def test_the_line_of_a_host_root_mounted_in(tmp_path):
    (tmp_path / "etc").mkdir()
    (tmp_path / "etc" / "machine-id").write_text("0123456789abcdef0123456789abcdef\n")
    line = machineid.line(root=tmp_path)
    assert line[:4] == "6eWH" and line[4:] == machineid.line()[4:]  # the README's worked identity
    assert machineid.app_line("app", root=str(tmp_path))[4:] == machineid.app_line("app")[4:]
    # A root that is missing or no directory is a bad argument, not a
    # source that failed for the moment: ENOENT or ENOTDIR, as Node says it,
    # and a ValueError still.
    for call, where, code in ((machineid.line, tmp_path / "missing", errno.ENOENT),
                              (lambda root: machineid.app_line("app", root=root), tmp_path / "file", errno.ENOTDIR)):
        (tmp_path / "file").write_text("")
        with pytest.raises(FileNotFoundError) as raised:
            call(where)
        assert isinstance(raised.value, ValueError) and raised.value.errno == code and "machineid." in str(raised.value)


def test_exceptions_by_kind():
    with pytest.raises(TypeError):
        machineid.app_line(None)
    with pytest.raises(TypeError):
        machineid.compare(WORKED, 49)
    # Lines and app IDs are taken as text or bytes alike.
    assert machineid.compare(WORKED.encode(), WORKED).verdict == "same-host"
    assert machineid.evidence(WORKED.encode()).pieces == ("identity:6eWH", "adapter:W2iu")
    assert machineid.accepts(WORKED.encode(), WORKED.encode(), b"identity")


def test_a_missing_library_is_found_at_import():
    """Imported where the library cannot be loaded, the module says so at
    once, naming the package: the loader is made to fail for the library's
    name, wherever the library is installed."""
    here = os.path.join(os.path.dirname(os.path.abspath(machineid.__file__)), "..")
    code = ("import ctypes, sys\n"
            "real = ctypes.CDLL\n"
            "def refused(name, *args, **kw):\n"
            "    if 'libmachineid' in str(name):\n"
            "        raise OSError(str(name) + ': cannot open shared object file: No such file or directory')\n"
            "    return real(name, *args, **kw)\n"
            "ctypes.CDLL = refused\n"
            "sys.path.insert(0, %r)\n"
            "import machineid\n" % here)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode != 0, run.stdout
    assert "ImportError: libmachineid.so.1 cannot be loaded (install the libmachineid1 package, which packaging/build-debs.sh makes" in run.stderr, run.stderr
    assert "set LD_LIBRARY_PATH to that folder" in run.stderr, run.stderr
    assert "OSError" not in run.stderr.splitlines()[-1], run.stderr


class _FailingLibrary:
    """A stand-in for the C interface whose every call fails with one errno
    value and message."""

    def __init__(self, rc):
        self.rc = rc

    def machineid_error(self):
        return b"what the library said"

    def __getattr__(self, name):
        return lambda *args: self.rc


@pytest.mark.parametrize("rc, root, kind", [
    (errno.EINVAL, None, ValueError), (errno.ENOMEM, None, MemoryError), (errno.ENOBUFS, None, machineid.MachineIdError),
    (errno.EMFILE, None, machineid.MachineIdError), (errno.ENFILE, None, machineid.MachineIdError),
    (errno.EIO, None, machineid.MachineIdError), (errno.ENOENT, "/host", machineid.RootNotFound), (errno.ENOTDIR, "/host", machineid.RootNotFound),
    (errno.EACCES, "/host", PermissionError), (errno.ENOMEM, "/host", MemoryError), (errno.EMFILE, "/host", machineid.MachineIdError),
    (errno.ENOENT, None, machineid.MachineIdError)])
def test_each_errno_of_the_library_is_its_kind_of_exception(monkeypatch, rc, root, kind):
    monkeypatch.setattr(machineid, "_lib", _FailingLibrary(rc))
    with pytest.raises(kind) as raised:
        machineid.line() if root is None else machineid.line(root=root)
    assert type(raised.value) is kind  # not a subclass standing in for another
    assert "what the library said" in str(raised.value)
    if kind in (machineid.MachineIdError, PermissionError, machineid.RootNotFound):
        assert raised.value.errno == rc


@pytest.mark.parametrize("rule, valid, clone, moved", [
    ("identity", True, True, True), ("identity+0", True, True, True), ("identity+1", True, False, True),
    ("identity+99", True, False, True), ("identity+01", True, False, True), ("1", True, True, True), ("2", True, False, True),
    ("99", True, False, True), ("01", True, True, True), ("identity+100", False, False, False), ("0", False, False, False),
    ("00", False, False, False), ("100", False, False, False), (" 1", False, False, False), ("1 ", False, False, False),
    ("+1", False, False, False), ("-1", False, False, False), ("identity+", False, False, False),
    ("identity +1", False, False, False), ("IDENTITY", False, False, False), ("", False, False, False)])
def test_acceptance_rules_at_their_edges(rule, valid, clone, moved):
    """As the rule's grammar says, the inspector's --accept and C alike:
    the worked host against its clone shares the identity alone, against
    the moved host the identity and its one card."""
    others = {"6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x": clone, "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x": moved}
    for other, holds in others.items():
        if valid:
            assert machineid.accepts(WORKED, other, rule) is holds, (rule, other)
        else:
            with pytest.raises(ValueError, match="invalid rule"):
                machineid.accepts(WORKED, other, rule)


def test_version_is_the_projects():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "CMakeLists.txt")) as f:
        project = re.search(r"project\(machineid VERSION ([0-9.]+)", f.read())
    if project is None:
        pytest.skip("not run from the source tree")
    assert machineid.__version__ == project.group(1)


def test_new_app_id():
    a, b = machineid.new_app_id(), machineid.new_app_id()
    assert len(a) == 32 and int(a, 16) >= 0 and a == a.lower() and a != b


def _c_header():
    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.path.join(here, "..", "..", "..", "src", "include", "machineid", "machineid_c.h"),
                 "/usr/include/machineid/machineid_c.h"):
        if os.path.exists(path):
            return path
    pytest.skip("machineid_c.h is neither in the source tree nor installed (libmachineid-dev)")


def test_names_are_the_c_names():
    """The module's names of classes, verdicts and cases are those of the C
    header, value by value: the enumerator's name without its prefix, in
    lower case, "_" as "-"."""
    with open(_c_header()) as f:
        found = re.findall(r"MACHINEID_([A-Z_]+) = (\d+)", f.read())

    def names(prefix, skip=()):
        pairs = sorted((int(v), n[len(prefix):]) for n, v in found if n.startswith(prefix) and n not in skip)
        assert [v for v, _ in pairs] == list(range(len(pairs)))
        return tuple(n.lower().replace("_", "-") for _, n in pairs)

    assert names("CASE_") == ("none",) + machineid._CASES[1:] and machineid._CASES[0] is None
    outcomes = ("KNOWN", "AMBIGUOUS", "CLONE_OF", "REIMAGE_OF", "NEW")
    actions = ("ENROLLED_NEW_HOST", "ENROLLED_HOST_ROW", "UNCHANGED", "NOT_ENROLLED")
    assert names("", skip=[n for n, _ in found if n.startswith("CASE_") or n in ("SAME_HOST", "DIFFERENT_HOST", "UNCERTAIN") + outcomes +
                           actions]) == machineid._CLASSES
    assert [int(v) for n, v in found if n in actions] == [0, 1, 2, 3]
    assert tuple(n.replace("ENROLLED_", "").lower().replace("_", "-") for n in actions) == machineid._ACTIONS
    assert [int(v) for n, v in found if n in outcomes] == [0, 1, 2, 3, 4]
    assert tuple(n.lower().replace("_", "-").replace("reimage", "re-image") for n in outcomes) == machineid._OUTCOMES
    assert tuple(n.lower().replace("_", "-") for n in ("SAME_HOST", "DIFFERENT_HOST", "UNCERTAIN")) == machineid._VERDICTS
    assert [int(v) for n, v in found if n in ("SAME_HOST", "DIFFERENT_HOST", "UNCERTAIN")] == [0, 1, 2]
