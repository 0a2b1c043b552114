"""Builds of the engine side by side in one run, at each store size given:
fleet_gen's uniform plain lines stored, 3,000 presented (half changed lines
of stored hosts, half new). For each build, where it has the part:
- the single match, `--match LINE STORE`: the median wall time of 5 whole
  processes (3 at ten million lines and more) and the peak memory (GNU
  time's maximum resident set);
- the many-line match a line over a held store: the inspector's
  `--match LINES STORE` (the 3,000 ten times over: the least of 3 runs
  of the 30,000 less the least of 3 runs of one, taken in turn, over
  29,999, so that the reading of the store, which varies from run to run,
  counts for little),
  and one call a line of the C interface (bench/held_match.c,
  compiled against the build's library), the Python module
  (bench/held_match.py) and the Node.js module (bench/held_match.js), each
  the median of the calls (Python's also with every candidate read, as it
  makes them when first read);
- the reconcile, `--reconcile STORE --json=short`: wall time and peak
  memory, stopped after 600 s.
Prints a Markdown table a size.

usage: engine_versions.py WORK_DIR FLEET_GEN SIZES NAME=BUILD_DIR [NAME=BUILD_DIR ...]
SIZES: comma-separated store sizes (100000,1000000,10000000); FLEET_GEN: a
build's bench/fleet_gen; each BUILD_DIR a CMake build folder of this
project (getmachineid-inspect, and libmachineid.so.1 and machineid.node
where it built them)."""
import glob
import os
import re
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PRESENTED = 3000
REPEATS = 10
TIMEOUT = 600


def source_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M).group(1)


def first(*patterns):
    for p in patterns:
        found = sorted(glob.glob(p))
        if found:
            return found[0]
    return None


class Build:
    def __init__(self, name, build, work):
        self.name, self.build = name, os.path.abspath(build)
        source = source_of(self.build)
        self.inspector = os.path.join(self.build, "getmachineid-inspect")
        self.library = first(os.path.join(self.build, "libmachineid.so.1"))
        self.addon = first(os.path.join(self.build, "machineid.node"))
        self.python = first(os.path.join(source, "bindings", "python"), os.path.join(source, "python"))
        self.node = first(os.path.join(source, "bindings", "node"), os.path.join(source, "node"))
        self.held_c = None
        header = first(os.path.join(source, "*", "include", "machineid", "machineid_c.h"))
        if self.library and header:
            self.held_c = os.path.join(work, "held_match_" + name)
            subprocess.run(["cc", "-O2", "-o", self.held_c, os.path.join(HERE, "held_match.c"), "-I" + os.path.dirname(os.path.dirname(header)),
                            "-I" + os.path.join(self.build, "generated"), self.library, "-Wl,-rpath," + self.build], check=True)


def timed(argv, env=None):
    """Wall seconds and peak KiB of a whole process, or None past the timeout."""
    start = time.perf_counter()
    # In a session of its own, so that a run past the timeout is stopped
    # whole, the program under GNU time too.
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               env=env, start_new_session=True)
    try:
        _, stderr = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None
    wall = time.perf_counter() - start
    run = subprocess.CompletedProcess(argv, process.returncode, None, stderr)
    if run.returncode not in (0, 1, 3):
        sys.exit("%s failed: %s" % (argv, run.stderr))
    return wall, int(run.stderr.strip().splitlines()[-1])


def median_of(text):
    return float(re.search(r"median ([0-9.]+) us", text).group(1))


def output(argv, env=None):
    run = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=TIMEOUT * 3)
    if run.returncode != 0:
        sys.exit("%s failed: %s" % (argv, run.stderr))
    return run.stdout


def has_many_lines(b):
    run = subprocess.run([b.inspector, "--help"], capture_output=True, text=True)
    return "LINES" in run.stdout + run.stderr


def measure(b, stored, presented, repeated, one, line, n):
    row = {}
    runs = [timed([b.inspector, "--match", line, stored]) for _ in range(3 if n >= 10000000 else 5)]
    row["single"] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs))
    if has_many_lines(b):
        # The least of 3 runs each, the many lines and the one taken in
        # turn: what else runs on the machine only ever adds time, and the
        # reading of the store (its pages the kernel zeroes) varies most.
        many, single = [], []
        for _ in range(3):
            many.append(timed([b.inspector, "--match", repeated, stored])[0])
            single.append(timed([b.inspector, "--match", one, stored])[0])
        row["inspector"] = (min(many) - min(single)) / (REPEATS * PRESENTED - 1) * 1e6
    if b.held_c:
        row["c"] = median_of(output([b.held_c, stored, presented]))
    if b.library and b.python:
        env = dict(os.environ, LD_LIBRARY_PATH=b.build)
        said = output([sys.executable, os.path.join(HERE, "held_match.py"), b.python, stored, presented], env)
        row["python"] = median_of(said)
        row["python read"] = float(re.search(r"candidates read: median ([0-9.]+) us", said).group(1))
    if b.addon and b.node:
        row["node"] = median_of(output(["node", os.path.join(HERE, "held_match.js"), b.node, b.addon, stored, presented]))
    row["reconcile"] = timed([b.inspector, "--reconcile", stored, "--json=short"])
    return row


def cell(value, fmt):
    return "—" if value is None else fmt(value)


def main(work, fleet_gen, sizes, *builds):
    os.makedirs(work, exist_ok=True)
    builds = [Build(*given.split("=", 1), work) for given in builds]
    for n in (int(s) for s in sizes.split(",")):
        stored, presented = os.path.join(work, "stored-%d.txt" % n), os.path.join(work, "presented-%d.txt" % n)
        if not os.path.exists(stored):
            subprocess.run([fleet_gen, stored, presented, str(n), str(PRESENTED), "1"], check=True)
        with open(presented) as f:
            line = f.readline()
        one = os.path.join(work, "one-%d.txt" % n)
        with open(one, "w") as f:
            f.write(line)
        repeated = os.path.join(work, "repeated-%d.txt" % n)
        with open(presented) as f, open(repeated, "w") as out:
            out.write(f.read() * REPEATS)
        rows = [(b, measure(b, stored, presented, repeated, one, line.split()[0], n)) for b in builds]
        print("\n%s stored lines:\n" % format(n, ","))
        print("| build | `--match LINE STORE` | many-line match a line: inspector | C | Python | Node.js | `--reconcile` |")
        print("|---|---|---|---|---|---|---|")
        for b, r in rows:
            us = lambda v: "%.0f µs" % v  # noqa: E731
            print("| %s | %.3f s, %.1f MiB | %s | %s | %s | %s | %s |" % (
                b.name, r["single"][0], r["single"][1] / 1024, cell(r.get("inspector"), us), cell(r.get("c"), us),
                cell(r.get("python"), lambda v: "%s (%s read)" % (us(v), us(r["python read"]))), cell(r.get("node"), us),
                cell(r["reconcile"], lambda t: "%.2f s, %.0f MiB" % (t[0], t[1] / 1024)) if r["reconcile"] else "over %d s" % TIMEOUT))
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
