"""A store file that hosts are enrolled into as they come: what an
enrolment does with each kind of line, many enrolling processes at once
with readers beside them, and enrolments killed in the middle of their
write. Lines are the independent model's (tests/model/reference.py), of
hosts that share no piece with one another.

usage: enrolment_test.py INSPECTOR TORN_WRITE_LIBRARY
(PYTHONPATH names bindings/python/, and the library's folder is on LD_LIBRARY_PATH)"""
import fcntl
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import reference  # noqa: E402
import json_views as views  # noqa: E402

import machineid  # noqa: E402

INSPECTOR, TORN_WRITE = (sys.argv.pop(1) for _ in range(2)) if len(sys.argv) > 2 else (None, None)
LO = "00:00:00:00:00:00"


def hosts(n, seed):
    """n hosts as (identity, [adapters]) whose lines share no piece with
    one another's, and their lines."""
    rng = random.Random(seed)
    taken, out = set(), []
    while len(out) < n:
        ident = bytes(rng.choice(b"0123456789abcdef") for _ in range(32)) + b"\n"
        macs = [LO] + ["02:%02x:%02x:%02x:%02x:%02x" % tuple(rng.randrange(256) for _ in range(5)) for _ in range(2)]
        line = reference.line_for(ident, b"", macs)
        ident, adapters = reference.pieces(line, reference.empty_groups())
        pieces = {"identity:" + ident} | {"adapter:" + a for a in adapters}
        if pieces & taken:
            continue
        taken |= pieces
        out.append(((ident, macs), line))
    return out


def enroll(store, lines, *extra, env=None, create=True):
    """--enroll of a file of rows (making the store, unless create is
    false): (status, [result objects], stderr)."""
    with tempfile.NamedTemporaryFile("w", suffix=".lines", delete=False) as f:
        f.write("".join("%s %s\n" % row if isinstance(row, tuple) else row + "\n" for row in lines))
    try:
        run = subprocess.run([INSPECTOR, "--json=short", "--enroll", f.name, store] + ["--create"] * create + list(extra),
                             capture_output=True, text=True, timeout=300, env=env)
    finally:
        os.unlink(f.name)
    return run.returncode, [views.parsed("enroll", t) for t in run.stdout.splitlines()], run.stderr


def rows_of(store):
    """The rows of a store file as (line, label): it must end with a line
    feed, and every row must be whole."""
    with open(store, "rb") as f:
        data = f.read()
    assert data == b"" or data.endswith(b"\n"), "the store does not end with a line feed: %r" % data[-60:]
    return [(r.line, r.label) for r in machineid.read_store(store)]


class WhatEachLineGets(unittest.TestCase):
    def test_each_kind_of_line(self):
        (worked, moved, clone, nothing) = ("6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "6eWH-Cajc-qQip-oOwa-W2iu-z1dJ-XmmV-lS9O-G86f-ol3x",
                                           "6eWH-Cajc-qQip-Da6E-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", "L1HR-Cajc-qQip-hhrm-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x")
        # (presented, label, extra options, outcome, what was done, row, host row, label written)
        steps = [(worked, "web-01", [], "new", "new-host", 1, None, "web-01"),
                 (worked, "again", [], "known", "unchanged", 1, 1, "web-01"),
                 # Its card moved and another came: the same host, its newest row, its label.
                 (moved, "other", [], "known", "host-row", 2, 1, "web-01"),
                 (moved, None, [], "known", "unchanged", 2, 2, "web-01"),
                 (clone, "vm", [], "clone-of", "not-enrolled", None, None, None),
                 (nothing, "empty", [], "new", "not-enrolled", None, None, None),
                 (clone, "vm", ["--enroll-also=clone-of"], "clone-of", "new-host", 3, None, "vm")]
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            for line, label, extra, outcome, action, row, host_row, written in steps:
                with self.subTest(line=line, action=action):
                    status, (got,), err = enroll(store, [(line, label) if label else line], *extra)
                    self.assertEqual(err, "")
                    self.assertEqual(status, 3 if action == "not-enrolled" else 0)
                    self.assertEqual((got["outcome"], got["enrolled"], got["row"], got["host_row"], got["label"]),
                                     (outcome, action, row, host_row, written))
            self.assertEqual(rows_of(store), [(worked, "web-01"), (moved, "web-01"), (clone, "vm")])
            # Python's StoreFile, over the C interface, agrees, and refuses
            # a bad line or label with nothing written.
            f = machineid.StoreFile(store)
            self.assertEqual([(e.action, e.row, e.host_row) for e in f.enroll([worked, worked, (clone, "x"), nothing])],
                             [("host-row", 4, 2), ("unchanged", 4, 4), ("unchanged", 3, 3), ("not-enrolled", None, None)])
            for bad, words in (([worked, "abc"], "line 2: the line has 3 characters"), ([(worked, "a\tb\x01")], "line 1: its label: byte 4")):
                with self.assertRaises(ValueError) as raised:
                    f.enroll(bad)
                self.assertIn(words, str(raised.exception))
            self.assertEqual(len(rows_of(store)), 4)
            with self.assertRaises(OSError) as raised:
                machineid.StoreFile(os.path.join(d, "no", "such", "folder")).enroll([worked], create=True)
            self.assertEqual(raised.exception.errno, 2)


class ManyWritersAtOnce(unittest.TestCase):
    def test_concurrent_enrollers_and_readers(self):
        fleet = [line for _, line in hosts(400, seed=43)]
        stored, arriving = fleet[:100], fleet[100:]
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            with open(store, "w") as f:
                f.write("# the fleet\n" + "".join("%s host-%d\n" % (line, i) for i, line in enumerate(stored)))
            # Eight writers, each enrolling in five runs a shuffled share of
            # the arriving hosts, every line presented by three writers and
            # some twice by one, and stored hosts again beside them; two
            # readers matching and reconciling the store all the while.
            rng = random.Random(7)
            shares = [[] for _ in range(8)]
            for line in arriving:
                for w in rng.sample(range(8), 3):
                    shares[w].append(line)
            for w, share in enumerate(shares):
                share += rng.sample(share, 10) + rng.sample(stored, 20)
                rng.shuffle(share)
            readers = [subprocess.Popen([sys.executable, "-c", READER, INSPECTOR, store, mode, os.path.join(d, "stop")],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                       for mode in ("--match", "--reconcile")]
            writers = [subprocess.Popen([sys.executable, "-c", WRITER, INSPECTOR, store, json.dumps(share)], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True) for share in shares]
            results = []
            for w in writers:
                out, err = w.communicate(timeout=300)
                self.assertEqual((w.returncode, err), (0, ""))
                results += [json.loads(t) for t in out.splitlines()]
            open(os.path.join(d, "stop"), "w").close()
            for r in readers:
                out, err = r.communicate(timeout=300)
                self.assertEqual(r.returncode, 0, err)
                self.assertNotEqual(out.strip(), "0", "a reader never ran")
            rows = rows_of(store)
            lines = [line for line, _ in rows]
            # Every host once, each arriving one enrolled as new exactly once.
            self.assertEqual(sorted(lines), sorted(fleet))
            new = {}
            for r in results:
                self.assertIn(r["enrolled"], ("new-host", "unchanged"), r)
                if r["enrolled"] == "new-host":
                    new[r["line"]] = new.get(r["line"], 0) + 1
            self.assertEqual(new, {line: 1 for line in arriving})


def inspector(*args, stdin=None, timeout=60):
    run = subprocess.run([INSPECTOR] + list(args), input=stdin, capture_output=True, text=True, timeout=timeout)
    return run.returncode, run.stdout, run.stderr


def torn_store(folder, whole, tail):
    """A store file of the rows whole, then tail without a line feed, as an
    enrolment killed in its write leaves it; its path."""
    store = os.path.join(folder, "store.txt")
    with open(store, "w") as f:
        f.write("".join(line + "\n" for line in whole) + tail)
    return store


def held_rows(store):
    """The lines of a store file by their row numbers, as the file holds
    them (blank rows and comments counted)."""
    with open(store) as f:
        return {n: text.split()[0] for n, text in enumerate(f.read().split("\n"), start=1) if text.strip() and not text.startswith("#")}


class HeldHandles(unittest.TestCase):
    """A StoreFile held across other writers' work (Python's, over the C
    interface): torn appends, a store renamed over under the lock, a store
    rewritten in place; every row it reports is the file's row."""

    def assertRowsAsReported(self, store, enrolments):
        rows = held_rows(store)
        for e in enrolments:
            if e.row is not None:
                self.assertEqual(rows.get(e.row), e.line, (e, rows))

    def test_a_torn_append_by_another_writer_is_cut_at_its_place(self):
        fleet = [line for _, line in hosts(1010, seed=3)]
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            held = machineid.StoreFile(store)
            self.assertEqual([e.action for e in held.enroll(fleet[:1000], create=True)], ["new-host"] * 1000)
            for k, cut in enumerate((17, 49, 53)):  # in the line, at its end, in the label
                with open(store, "a") as f:
                    f.write((fleet[1000 + 2 * k] + " torn-%d" % k)[:cut])
                done = held.enroll([fleet[1001 + 2 * k]])
                self.assertIn("kept in %s.torn and cut from the store" % store, held.note)
                self.assertRowsAsReported(store, done)
                self.assertEqual([line for line, _ in rows_of(store)], fleet[:1000] + fleet[1001:1002 + 2 * k:2])
            with open(store + ".torn") as f:
                self.assertEqual(f.read(), "".join((fleet[1000 + 2 * k] + " torn-%d" % k)[:cut] + "\n"
                                                   for k, cut in enumerate((17, 49, 53))))

    def test_a_torn_row_kept_before_a_crash_is_kept_once(self):
        a, b, c = [line for _, line in hosts(3, seed=5)]
        with tempfile.TemporaryDirectory() as d:
            store = torn_store(d, [a], b[:20])
            # An enrolment kept the torn row aside and was killed before it cut it.
            with open(store + ".torn", "w") as f:
                f.write(b[:20] + "\n")
            self.assertEqual(machineid.StoreFile(store).enroll([c])[0].row, 2)
            with open(store + ".torn") as f:
                self.assertEqual(f.read(), b[:20] + "\n")

    def test_a_store_replaced_or_rewritten_is_read_anew(self):
        fleet = [line for _, line in hosts(12, seed=9)]
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            held = machineid.StoreFile(store)
            held.enroll(fleet[:5], create=True)
            # Another process holds the lock, renames a copy over the store
            # and lets go: the enroller waiting for the lock writes into the
            # new file, not the unlinked one.
            with open(store) as old:
                fcntl.flock(old, fcntl.LOCK_EX)
                waiting = subprocess.Popen([INSPECTOR, "--json=short", "--enroll", fleet[5], store], stdout=subprocess.PIPE, text=True)
                inode = os.fstat(old.fileno()).st_ino
                while not any(" -> " in t and (":%d " % inode) in t for t in open("/proc/locks")):
                    self.assertIsNone(waiting.poll(), "the enroller did not wait for the lock")
                    time.sleep(0.01)
                with open(store + ".new", "w") as f:
                    f.write("".join(line + "\n" for line in fleet[:5] + [fleet[6]]))
                os.rename(store + ".new", store)
            out, _ = waiting.communicate(timeout=60)
            self.assertEqual((json.loads(out)["enrolled"], json.loads(out)["row"]), ("new-host", 7))
            self.assertEqual([line for line, _ in rows_of(store)], fleet[:5] + [fleet[6], fleet[5]])
            # The held handle sees the new file too.
            self.assertRowsAsReported(store, held.enroll(fleet[7:8]))
            # Rewritten in place (the same file, as long or longer), the held
            # handle reads it anew: the host it read first is gone.
            with open(store, "r+") as f:
                f.write("".join(line + "\n" for line in fleet[8:12]))
            done = held.enroll([fleet[0], fleet[8]])
            self.assertEqual([(e.action, e.row) for e in done], [("new-host", 9), ("unchanged", 1)])
            self.assertRowsAsReported(store, done)

    def test_a_dangling_link_and_a_missing_store_are_errors(self):
        line = hosts(1, seed=1)[0][1]
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "s")
            os.symlink("nowhere", link)
            for create in ([], ["--create"]):
                status, _, err = inspector("--enroll", line, link, *create, timeout=20)
                self.assertEqual((status, err), (2, "getmachineid-inspect: %s: a symbolic link to nothing: not a store\n" % link))
            with self.assertRaises(FileNotFoundError):
                machineid.enroll(line, link, create=True)
            self.assertFalse(os.path.lexists(os.path.join(d, "nowhere")))


class OperandMistakes(unittest.TestCase):
    def test_operands_a_new_user_gets_wrong(self):
        (a, b, c), app_id = [line for _, line in hosts(3, seed=11)], "0123456789abcdef0123456789abcdef"
        app_line = reference.app_line_for(app_id.encode(), b"0123456789abcdef0123456789abcdef\n", b"", [LO, "02:00:00:00:00:01"])
        with tempfile.TemporaryDirectory() as d:
            store, lines = os.path.join(d, "store.txt"), os.path.join(d, "pres.txt")
            with open(store, "w") as f:
                f.write(a + " web-01\n")
            with open(lines, "w") as f:
                f.write(b + " b\n")
            before = open(store).read()
            # (arguments, standard input, status, what standard error holds)
            cases = [(["--enroll", b, "--label=web-02"], None, 2, "'%s' is a line, not a store: give the store after it" % b),
                     (["--enroll", store, b], None, 2, "'%s' is a line, not a store: the store comes after the line" % b),
                     (["--enroll", b, os.path.join(d, "stroe.txt")], None, 2, "stroe.txt: no such store (No such file or directory): "
                      "a new store is made only when asked for (--create makes it)"),
                     (["--enroll", os.path.join(d, "stroe.txt")], None, 2, "no such store"),
                     (["--enroll", store, store], None, 2, "is both the file of lines and the store"),
                     (["--enroll", "-", store], "%s b\n%s c\n%s" % (b, c, c[:40]), 2, "standard input: row 3: the line has 40 characters"),
                     (["--match", "-", store], "%s b\n%s" % (a, c[:40]), 2, "standard input: row 2: the line has 40 characters"),
                     (["--enroll", "--label=x\r", b, store], None, 2, "byte 2 is the control character 0x0d")]
            cases += [(["--enroll", app_line, store, "--app-specific=" + app_id], None, 2, "row 1: a plain line, in a store of app-specific lines"),
                      (["--enroll", app_line, store], None, 2, "the line is an app-specific line")]
            for args, stdin, status, said in cases:
                with self.subTest(args=args):
                    got, _, err = inspector(*args, stdin=stdin)
                    self.assertEqual(got, status, err)
                    self.assertIn(said, err)
                    self.assertEqual(open(store).read(), before)
                    self.assertFalse(os.path.exists(os.path.join(d, "stroe.txt")))
            # A last presented row without its line feed is taken whole.
            status, out, err = inspector("--json=short", "--enroll", "-", store, stdin="%s b" % b)
            self.assertEqual((status, json.loads(out)["row"], err), (0, 2, ""))
            # An unchanged line enrolled with a new label is reported with
            # its row's label.
            status, out, _ = inspector("--json=short", "--enroll", a, store, "--label=other")
            self.assertEqual((json.loads(out)["enrolled"], json.loads(out)["label"]), ("unchanged", "web-01"))
            self.assertEqual(machineid.StoreFile(store).enroll([(b, "again")])[0].row, 2)


@unittest.skipIf(shutil.which("strace") is None and not os.environ.get("CI"), "strace is missing (Debian package strace)")
class SystemCalls(unittest.TestCase):
    """What the enrolment asks of the kernel, seen by strace: its rows made
    durable before the result is written, and a full disk while it keeps a
    torn row aside."""

    def traced(self, *args, inject=None):
        with tempfile.NamedTemporaryFile("r", suffix=".trace") as trace:
            cmd = ["strace", "-f", "-qq", "-o", trace.name, "-e", "trace=openat,write,fsync,fdatasync,ftruncate"]
            cmd += ["-e", "inject=" + inject] if inject else []
            run = subprocess.run(cmd + [INSPECTOR] + list(args), capture_output=True, text=True, timeout=60)
            return run, trace.read().splitlines()

    def test_rows_are_durable_before_the_result(self):
        a, b = [line for _, line in hosts(2, seed=21)]
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            for line, made in ((a, True), (b, False)):
                run, calls = self.traced("--enroll", line, store, "--create")
                self.assertEqual(run.returncode, 0, run.stderr)
                store_fd = next(re.search(r"= (\d+)$", c).group(1) for c in calls if '"%s"' % store in c and "O_RDWR" in c and "= -1" not in c)
                folder_fd = [re.search(r"= (\d+)$", c).group(1) for c in calls if '"%s"' % d in c and "O_DIRECTORY" in c]
                rows = next(k for k, c in enumerate(calls) if re.search(r"write\(%s, \"%s" % (store_fd, re.escape(line[:10])), c))
                synced = next(k for k, c in enumerate(calls) if re.search(r"fdatasync\(%s\)" % store_fd, c))
                result = next(k for k, c in enumerate(calls) if re.search(r"write\(1, ", c))
                self.assertLess(rows, synced, calls)
                self.assertLess(synced, result, calls)
                # A store made by the call has its folder's entry durable too.
                entry = [k for k, c in enumerate(calls) if folder_fd and re.search(r"fsync\(%s\)" % folder_fd[-1], c)]
                self.assertEqual(bool(entry) and entry[0] < result, made, calls)

    def test_a_full_disk_while_keeping_a_torn_row(self):
        a, b, c = [line for _, line in hosts(3, seed=22)]
        with tempfile.TemporaryDirectory() as d:
            store = torn_store(d, [a], b[:30])
            # The first write of the run is the torn row's into STORE.torn.
            run, _ = self.traced("--enroll", c, store, inject="write:error=ENOSPC:when=1")
            self.assertEqual(run.returncode, 2)
            self.assertIn("keeping the torn last row: No space left on device", run.stderr)
            self.assertFalse(os.path.exists(store + ".torn"))
            with open(store) as f:
                self.assertEqual(f.read(), a + "\n" + b[:30])


# A writer: five runs of the inspector, each enrolling a fifth of its share.
WRITER = r"""
import json, subprocess, sys, tempfile
inspector, store, share = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
for k in range(5):
    part = share[k::5]
    with tempfile.NamedTemporaryFile("w", suffix=".lines") as f:
        f.write("".join(line + "\n" for line in part))
        f.flush()
        run = subprocess.run([inspector, "--json=short", "--enroll", f.name, store], capture_output=True, text=True, timeout=300)
    if run.returncode != 0 or run.stderr:
        sys.exit("enroll: %d %s" % (run.returncode, run.stderr))
    sys.stdout.write(run.stdout)
"""

# A reader: the mode over the store until the stop file is there; every run
# must read the store (a row being appended is left out, never an error).
READER = r"""
import os, subprocess, sys
inspector, store, mode, stop = sys.argv[1:5]
args = [inspector, "--match", "6eWH-Cajc-qQip-W2iu-NEX+-z1dJ-XmmV-lS9O-G86f-ol3x", store] if mode == "--match" else [inspector, mode, store]
runs = 0
while not os.path.exists(stop):
    run = subprocess.run(args, capture_output=True, text=True, timeout=300)
    if run.returncode == 2:
        sys.exit("a reader failed: " + run.stderr)
    runs += 1
print(runs)
"""


class Crashes(unittest.TestCase):
    def test_an_enrolment_killed_in_its_write(self):
        """A turn of two rows cut at every byte of its write, in a line, in
        a label or between them: a cut row is told by every reader and moved
        aside whole by the next enrolment; a row written whole stays."""
        fleet = [line for _, line in hosts(400, seed=17)]
        row_size = len(fleet[0]) + len(" crash-000-0\n")
        with tempfile.TemporaryDirectory() as d:
            store = os.path.join(d, "store.txt")
            acknowledged, kept_aside, expected_aside = [], 0, []
            arriving = iter(fleet)
            self.assertEqual(enroll(store, [(next(arriving), "ok-0")])[0], 0)
            for attempt in range(1, 2 * row_size):
                batch = [(next(arriving), "crash-%03d-%d" % (attempt, k)) for k in range(2)]
                cut = attempt  # every byte of the turn's write
                written = "".join("%s %s\n" % row for row in batch)[:cut]
                if cut % row_size:
                    expected_aside.append(written[cut - cut % row_size:])
                env = dict(os.environ, LD_PRELOAD=TORN_WRITE, MACHINEID_TORN_WRITE=str(cut))
                status, results, err = enroll(store, batch, env=env)
                self.assertEqual(status, -9, err)  # killed in its write, before it reported anything
                self.assertEqual(results, [])
                # Every reader still reads the store: a torn last row is
                # left out and told.
                run = subprocess.run([INSPECTOR, "--reconcile", store], capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.stderr == "" or "a row not yet whole" in run.stderr, run.stderr)
                torn = bool(run.stderr)
                self.assertEqual(torn, cut % row_size != 0, (cut, run.stderr))
                # And Python reads it alike, saying so with a warning.
                with warnings.catch_warnings(record=True) as said:
                    warnings.simplefilter("always")
                    machineid.Store(store)
                self.assertEqual([str(w.message).split(": ", 1)[1] for w in said], [run.stderr.split(": ", 2)[2].strip()] if torn else [])
                # The next enrolment repairs the tail and is acknowledged.
                line = next(arriving) if attempt % 3 else batch[0][0]
                status, results, err = enroll(store, [(line, "ok-%d" % attempt)])
                self.assertEqual(status, 0, err)
                self.assertEqual(torn, "kept in %s.torn and cut from the store" % store in err, err)
                kept_aside += torn
                if results[0]["enrolled"] == "new-host":
                    acknowledged.append(line)
            lines = [line for line, _ in rows_of(store)]
            for line in acknowledged:
                self.assertEqual(lines.count(line), 1, line)
            self.assertEqual(len(set(lines)), len(lines))
            # No row kept a cut label, and every cut row is aside, whole.
            self.assertEqual([label for _, label in rows_of(store) if not re.fullmatch(r"crash-\d{3}-\d|ok-\d+", label or "")], [])
            self.assertEqual(kept_aside, len(expected_aside))
            with open(store + ".torn") as f:
                self.assertEqual(f.read().splitlines(), expected_aside)


if __name__ == "__main__":
    if INSPECTOR is None:
        sys.exit(__doc__)
    unittest.main(verbosity=2)
