#!/usr/bin/env python3
"""Which stored host is this? Matches this host's line (or the line given)
among a file of stored lines, one a row with an optional label after white
space, '#' comments allowed, as getmachineid-inspect --match reads it, with
the Python module; with --reconcile, the hosts the file holds.

    python3 examples/match_stored.py STORE [LINE]
    python3 examples/match_stored.py --reconcile STORE
"""
import sys

import machineid


def name(row, label):
    return "row %d" % row + (" (%s)" % label if label else "")


def reconcile(store):
    r = machineid.Store(store).reconcile()
    print("%d hosts" % len(r.hosts))
    for host in r.hosts:
        if len(host.rows) > 1:
            print("one host:", ", ".join(name(row, label) for row, label in zip(host.rows, host.labels)))
    for row, first in r.duplicates:
        print("row %d is row %d's line" % (row, first))
    for kind, families in (("clones", r.clone_families), ("re-images", r.reimage_families)):
        for family in families:
            print("%s of one another: hosts of rows %s" % (kind, ", ".join(map(str, family.hosts))))
    return 0


def main(store, presented=None):
    m = machineid.match(presented or machineid.line(), store)
    print(m.outcome, " ".join(name(c.row, c.label) for c in m.candidates[:m.deciding]))
    if m.possibly:
        first = m.candidates[0]
        print("possibly %s %s: chance alone gives that to %.2g of new hosts" % (m.possibly, name(first.row, first.label), first.chance))
    return {"known": 0, "new": 1}.get(m.outcome, 3)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    try:
        sys.exit(reconcile(sys.argv[2]) if sys.argv[1] == "--reconcile" else main(*sys.argv[1:3]))
    except (ValueError, OSError) as e:
        sys.exit("match_stored.py: %s" % e)
