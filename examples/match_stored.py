#!/usr/bin/env python3
"""Which stored host is this? Matches this host's line (or the line given)
among a file of stored lines, one a row with an optional label, with the
Python module.

    python3 examples/match_stored.py STORE [LINE]
"""
import sys

import machineid


def main(store, presented=None):
    stored = []
    with open(store) as f:
        for row in f:
            row = row.strip()
            if row and not row.startswith("#"):
                line, _, label = row.partition(" ")
                stored.append((label.strip() or None, line))
    m = machineid.match(presented or machineid.line(), stored)
    print(m.outcome, " ".join(c.label or c.line for c in m.candidates[:m.deciding]))
    if m.possibly:
        first = m.candidates[0]
        print("possibly %s %s: chance alone gives that to %.2g of new hosts" % (m.possibly, first.label or first.line, first.chance))
    return {"known": 0, "new": 1}.get(m.outcome, 3)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:3]))
