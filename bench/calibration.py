"""The match's chance held to the rate at which it errs: fleets of 100,000,
1,000,000 and 10,000,000 plain lines made by calibration_fleet (identities
from random machine identity files, uniform identities, and half the hosts
with one card), each presented file matched by each inspector given, at
bounds 1e-2, 1e-4 and 1e-6, and the reconcile of each store. Prints a
Markdown table a row per inspector, fleet and bound:

- new: hosts never stored given an outcome (of 3,000), with the allowance
  3000 b + 2 sqrt(3000 b) + 1 beside it;
- shared: hosts never stored whose identity text two values give, given an
  outcome (of 300);
- known: stored hosts after a change that kept the identity and two cards,
  known (of 300);
- re-images: stored hosts of three cards re-imaged, named re-image-of (of
  300);
- and, at 1e-2, the reconcile's families of unrelated hosts (clone or
  re-image families of no golden image's clone) and its hosts whose rows are of
  different hosts (wrongly joined as one).

usage: calibration.py FLEET_TOOL NAME=INSPECTOR [NAME=INSPECTOR ...]
                      [--sizes N,N,...] [--dir DIR] [--no-reconcile]"""
import collections
import json
import math
import os
import subprocess
import sys

BOUNDS = (1e-2, 1e-4, 1e-6)
FLEETS = (("machine-id", []), ("uniform", ["--uniform"]), ("half one card", ["--half-one"]))


def fleet(tool, folder, size, flags):
    if not os.path.exists(os.path.join(folder, "reimaged.txt")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([tool, folder, str(size)] + flags, check=True)


def outcomes(inspector, lines, store, bound):
    out = subprocess.run([inspector, "--match", lines, store, "--chance-bound=%g" % bound, "--json=short"],
                         stdout=subprocess.PIPE, check=False, text=True)
    if out.returncode not in (0, 1, 3):
        raise SystemExit("%s --match %s failed with %d" % (inspector, lines, out.returncode))
    return collections.Counter(json.loads(row)["outcome"] for row in out.stdout.splitlines())


def reconcile(inspector, store):
    out = subprocess.run([inspector, "--reconcile", store, "--json=short"], stdout=subprocess.PIPE, check=False, text=True)
    if out.returncode not in (0, 1, 3):
        return None
    r = json.loads(out.stdout)

    def hosts_of(family):
        return {h["label"][0] + ("" if h["label"][0] == "g" else h["label"]) for h in family["hosts"]}
    # Families of unrelated hosts: of two hosts or more, none the golden
    # image's (whose family takes in the hosts that hold its identity by
    # chance, as no one can tell them from its clones); hosts wrongly
    # joined: a host of rows with different labels.
    unrelated = sum(1 for f in r["clone_families"] + r["reimage_families"] if len(hosts_of(f)) > 1 and "g" not in hosts_of(f))
    wrong = sum(1 for h in r["stored_several_times"] if len({row["label"] for row in h["rows"]}) > 1)
    return unrelated, wrong


def main(argv):
    sizes = [100_000, 1_000_000, 10_000_000]
    folder = "/tmp/machineid-calibration"
    tool, inspectors, do_reconcile = None, [], True
    args = iter(argv)
    for a in args:
        if a == "--sizes":
            sizes = [int(s) for s in next(args).split(",")]
        elif a == "--dir":
            folder = next(args)
        elif a == "--no-reconcile":
            do_reconcile = False
        elif tool is None:
            tool = a
        else:
            name, _, path = a.partition("=")
            inspectors.append((name, path))
    if tool is None or not inspectors:
        raise SystemExit(__doc__)
    print("| engine | fleet | stored lines | bound | new hosts given an outcome (of 3,000; allowed) "
          "| of them whose identity text two values give (of 300) | changed hosts known (of 300) "
          "| re-images named (of 300) | reconcile: families of unrelated hosts, hosts wrongly joined |")
    print("|---|---|---|---|---|---|---|---|---|")
    for size in sizes:
        for name, flags in FLEETS:
            where = os.path.join(folder, "%s-%d" % (name.replace(" ", "-"), size))
            fleet(tool, where, size, flags)
            store = os.path.join(where, "stored.txt")
            for engine, inspector in inspectors:
                rec = reconcile(inspector, store) if do_reconcile else None
                for b in BOUNDS:
                    new = outcomes(inspector, os.path.join(where, "new.txt"), store, b)
                    shared = outcomes(inspector, os.path.join(where, "shared.txt"), store, b)
                    changed = outcomes(inspector, os.path.join(where, "changed.txt"), store, b)
                    reimaged = outcomes(inspector, os.path.join(where, "reimaged.txt"), store, b)
                    allowed = math.floor(3000 * b + 2 * math.sqrt(3000 * b) + 1)
                    given = 3000 - new["new"]
                    kinds = ", ".join("%d %s" % (v, k) for k, v in sorted(new.items()) if k != "new")
                    print("| %s | %s | %s | %g | %d%s (%d) | %d | %d | %d | %s |" % (
                        engine, name, format(size, ","), b, given, " (%s)" % kinds if kinds else "", allowed,
                        300 - shared["new"], changed["known"], reimaged["re-image-of"],
                        ", ".join(str(x) for x in rec) if rec and b == BOUNDS[0] else ""), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
