"""The stored lines' engine at a fleet's size, for one or more builds of the
inspector side by side in one run: --reconcile and --match of 1,000,000
unrelated plain lines, of 2,000,000 copies of one line, and of a golden
image's 500,000 clones (one identity, each its own one or two cards), wall
time and peak memory (GNU time's maximum resident set) of each run, under
an 8 GB address-space limit and a time limit a run.

The lines come from the independent model (tests/fleet/chance_fleet.py), so
that their values are uniform as on real hosts; they are made once in the
folder given.

usage: engine_fleet.py WORK_DIR SECONDS INSPECTOR [INSPECTOR ...]
       (for example a build of the release before beside this one)"""
import os
import random
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fleet"))
import chance_fleet as cf  # noqa: E402

LIMIT = 8 * 1000 ** 3


def inputs(work):
    """The three stores and the lines presented to them."""
    paths = {name: os.path.join(work, name + ".txt") for name in ("unrelated", "identical", "clones", "presented")}
    if all(os.path.exists(p) for p in paths.values()):
        return paths
    os.makedirs(work, exist_ok=True)
    kind = cf.Kind("plain", os.path.join(work, "cache"))
    rng = random.Random(7)
    with open(paths["unrelated"], "w") as f:
        f.writelines(kind.line(cf._host(kind, rng)) + "\n" for _ in range(1_000_000))
    line = kind.line(cf._host(kind, rng))
    with open(paths["identical"], "w") as f:
        f.write((line + "\n") * 2_000_000)
    golden = kind.value(rng)
    with open(paths["clones"], "w") as f:
        f.writelines(kind.line((golden, [kind.value(rng) for _ in range(rng.randint(1, 2))])) + "\n" for _ in range(500_000))
    with open(paths["presented"], "w") as f:
        f.write(line + "\n" + kind.line((golden, [kind.value(rng)])) + "\n")
    return paths


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def measure(cmd, seconds):
    """(seconds, MiB) of one run, or why it did not finish."""
    try:
        run = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             timeout=seconds, preexec_fn=limited)
    except subprocess.TimeoutExpired:
        return "over %d s" % seconds
    wall, kib = run.stderr.strip().splitlines()[-1].split()
    if run.returncode not in (0, 1, 3):
        return "failed (%s) after %s s" % (run.stderr.strip().splitlines()[0][:60], wall)
    return "%s s, %d MiB" % (wall, int(kib) // 1024)


def main(work, seconds, *inspectors):
    paths = inputs(work)
    line, clone = open(paths["presented"]).read().split()
    runs = [("--reconcile of 1,000,000 unrelated lines", ["--reconcile", paths["unrelated"]]),
            ("--match of a line against them", ["--match", line, paths["unrelated"]]),
            ("--reconcile of 2,000,000 identical lines", ["--reconcile", paths["identical"]]),
            ("--match of that line against them", ["--match", line, paths["identical"]]),
            ("--reconcile of a 500,000-clone family", ["--reconcile", paths["clones"]]),
            ("--match of a new clone against it", ["--match", clone, paths["clones"]])]
    print("| | " + " | ".join(inspectors) + " |")
    print("|---|" + "---|" * len(inspectors))
    for name, args in runs:
        cells = [measure([inspector] + args + ["--json=short"], int(seconds)) for inspector in inspectors]
        print("| %s | %s |" % (name, " | ".join(cells)), flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
