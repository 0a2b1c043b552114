"""Enrollers of every kind killed and cut at random, with readers beside
them, for a while; then every row reported as written must be in the
store, whole, at the row it was reported as, and no row nobody wrote.

usage: stress.py INSPECTOR TORN_WRITE_LIBRARY SECONDS [HOSTS]
(PYTHONPATH names bindings/python/, the library's folder is on LD_LIBRARY_PATH, and
MACHINEID_NODE_ADDON names the Node.js addon; without it, no Node.js
enrollers). CTest runs it for a short while; by hand, for longer."""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

if len(sys.argv) not in (4, 5):
    sys.exit(__doc__)
INSPECTOR, TORN, SECONDS = sys.argv[1], sys.argv[2], float(sys.argv[3])
HOSTS = int(sys.argv[4]) if len(sys.argv) == 5 else 6000
del sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import enrolment_test as base  # noqa: E402
NODE_MODULE = os.path.join(HERE, "..", "..", "bindings", "node") if os.environ.get("MACHINEID_NODE_ADDON") else None

# Each enroller: given a store and lines (line label per row), enrols them
# and prints one JSON object {"line", "label", "row", "action"} a result,
# flushed once its call returned.
PYTHON_HELD = r"""
import json, sys, machineid
store, lines = sys.argv[1], [l.split(" ", 1) for l in open(sys.argv[2]).read().split("\n") if l]
held = machineid.StoreFile(store)
for k in range(0, len(lines), 3):
    for (line, label), e in zip(lines[k:k + 3], held.enroll([tuple(p) for p in lines[k:k + 3]], create=True)):
        print(json.dumps({"line": line, "label": label, "row": e.row, "action": e.action}), flush=True)
"""
PYTHON_FRESH = r"""
import json, sys, machineid
store, lines = sys.argv[1], [l.split(" ", 1) for l in open(sys.argv[2]).read().split("\n") if l]
for line, label in lines:
    e = machineid.enroll(line, store, label, create=True)
    print(json.dumps({"line": line, "label": label, "row": e.row, "action": e.action}), flush=True)
"""
NODE_HELD = r"""
const fs = require('fs');
const m = require(process.argv[1]);
const [store, file] = process.argv.slice(2);
const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => { const i = l.indexOf(' '); return { line: l.slice(0, i), label: l.slice(i + 1) }; });
const held = new m.StoreFile(store);
(async () => {
  for (let k = 0; k < lines.length; k += 3) {
    const part = lines.slice(k, k + 3);
    const done = k % 2 ? held.enroll(part, { create: true }) : await held.enrollAsync(part, { create: true });
    done.forEach((e, i) => fs.writeSync(1, JSON.stringify({ line: part[i].line, label: part[i].label, row: e.row, action: e.action }) + '\n'));
  }
})();
"""


def main():
    fleet = [line for _, line in base.hosts(HOSTS, seed=2027)]
    rng = random.Random(1)
    d = tempfile.mkdtemp()
    store = os.path.join(d, "store.txt")
    acknowledged, runs, kills = [], 0, 0
    labels = {line: "host-%d" % i for i, line in enumerate(fleet)}
    kinds = ["inspector", "inspector-cut", "python-held", "python-fresh", "node-held", "python-held", "node-held", "inspector"]
    if NODE_MODULE is None:
        kinds = [k if k != "node-held" else "python-held" for k in kinds]
    procs = [None] * len(kinds)
    readers = [subprocess.Popen([sys.executable, "-c", base.READER, INSPECTOR, store, mode, os.path.join(d, "stop")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for mode in ("--match", "--reconcile")]
    end = time.monotonic() + SECONDS

    def start(kind):
        share = rng.sample(fleet, 30)
        path = os.path.join(d, "lines-%d.txt" % rng.randrange(1 << 30))
        with open(path, "w") as f:
            f.write("".join("%s %s\n" % (line, labels[line]) for line in share))
        env = dict(os.environ)
        if kind.startswith("inspector"):
            cmd = [INSPECTOR, "--json=short", "--enroll", path, store, "--create"]
            if kind == "inspector-cut":
                env.update(LD_PRELOAD=TORN, MACHINEID_TORN_WRITE=str(rng.randrange(1, 120)))
        elif kind == "python-held":
            cmd = [sys.executable, "-c", PYTHON_HELD, store, path]
        elif kind == "python-fresh":
            cmd = [sys.executable, "-c", PYTHON_FRESH, store, path]
        else:
            cmd = ["node", "-e", NODE_HELD, NODE_MODULE, store, path]
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def collect(p):
        out, err = p.communicate()
        for t in out.splitlines():
            try:
                r = json.loads(t)
            except ValueError:
                if p.returncode == -9:
                    continue  # a result killed in its printing: not reported
                raise
            if r.get("action", r.get("enrolled")) in ("new-host", "host-row"):
                acknowledged.append((r["line"], r.get("label"), r["row"]))
        if p.returncode not in (0, 3, -9) or (p.returncode in (0, 3) and err and "kept in" not in err):
            sys.exit("an enroller failed: %d %s" % (p.returncode, err))

    while time.monotonic() < end:
        for i, kind in enumerate(kinds):
            if procs[i] is None or procs[i].poll() is not None:
                if procs[i] is not None:
                    collect(procs[i])
                procs[i] = start(kind)
                runs += 1
        victim = procs[rng.randrange(len(procs))]
        time.sleep(rng.random() * 0.05)
        if victim.poll() is None and rng.random() < 0.3:
            victim.send_signal(signal.SIGKILL)
            kills += 1
    for p in procs:
        p.wait()
        collect(p)
    open(os.path.join(d, "stop"), "w").close()
    for r in readers:
        out, err = r.communicate(timeout=300)
        if r.returncode != 0:
            sys.exit("a reader failed: " + err)
    # The next enrolment repairs a torn tail; then every row is whole.
    subprocess.run([INSPECTOR, "--enroll", fleet[0], store], capture_output=True)
    rows = base.rows_of(store)
    by_number = base.held_rows(store)
    lost = [a for a in acknowledged if by_number.get(a[2]) != a[0]]
    foreign = [r for r in rows if r[0] not in labels or r[1] != labels[r[0]]]
    new_hosts = [line for line, _ in rows]
    print("%.0f s: %d enroller runs, %d killed; %d rows reported written, %d rows in the store, %d hosts; "
          "%d reported rows not in the store as reported; %d rows nobody wrote or with a cut label; %d hosts twice"
          % (SECONDS, runs, kills, len(acknowledged), len(rows), len(set(new_hosts)), len(lost), len(foreign),
             len(new_hosts) - len(set(new_hosts))))
    shutil.rmtree(d, ignore_errors=True)
    sys.exit(1 if lost or foreign or len(new_hosts) != len(set(new_hosts)) else 0)


if __name__ == "__main__":
    main()
