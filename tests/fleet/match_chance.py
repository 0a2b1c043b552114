"""The match at a fleet's size, through the library (the Python module over
the C interface): stored fleets of 10,000, 100,000 and 1,000,000 plain lines
and app lines with their ID, whose values are drawn as hosts make them
(chance_fleet.py: identities summed from random machine IDs, a golden
image, repeats, hosts of one card). Against the independent model:
- every candidate is a stored line that shares a piece, and its chance is
  the model's;
- the false outcomes are held to the bound as a rate: of the hosts never
  stored, those whose identity text two values give among them, and the
  clones and re-images, those given an outcome that is not theirs (an
  outcome for a host never stored, another row for a clone or re-image:
  chance outranking the true row) are at most n b + 2 sqrt(n b) + 1 of n,
  and as many of the hosts whose identity text two values give;
- at least 99 in 100 stored hosts after a same-host change are known, with
  their own row;
- a clone or a re-image is named exactly when the model gives its true row
  a chance below 1 in 100, with the first row of the true row's family (the
  lines that share exactly the same pieces), and is otherwise new, unless
  chance outranks the true row (a false outcome, counted above);
- a clone of a golden image stored GOLDEN times is a clone of one of them.
It prints, per kind and size, the outcomes with and without the chance
weighed (without: what the candidates alone support).

usage: match_chance.py CACHE_DIR [SIZE ...]"""
import collections
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chance_fleet as cf  # noqa: E402

import machineid  # noqa: E402

STORY = {"a clone": "clone-of", "a re-image": "re-image-of"}


def unweighed(m):
    """The outcome the candidates support, chance left aside."""
    return m.possibly if m.outcome == "new" and m.possibly else m.outcome


# Hosts never stored, and those whose identity text two values give.
NEW, SHARED = 1000, 100


def allowance(n, bound):
    """The false outcomes a rate of bound allows among n, with its sampling
    allowance of two standard deviations and one."""
    return n * bound + 2 * math.sqrt(n * bound) + 1


def check(kind, size, seed):
    stored, presented = cf.build(kind, size, seed, new=NEW, shared=SHARED)
    store = machineid.Store(stored, cf.APP_ID if kind.mode == "app" else None)
    truth = cf.Truth(kind, stored)
    wrong = []
    tally = collections.Counter()
    for story, line, row, family in presented:
        m = store.match(line)
        expected = truth.candidates(line)
        got = {c.index + 1: c for c in m.candidates}
        if set(got) != set(expected):
            wrong.append((story, line, "candidates", sorted(got), sorted(expected)))
            continue
        for r, c in got.items():
            want = truth.chance(expected[r])
            if abs(c.chance - want) > 1e-6 * max(want, 1e-300) and abs(c.chance - want) > 1e-15:
                wrong.append((story, line, "chance of row %d" % r, c.chance, want))
        deciding = [c.index + 1 for c in m.candidates[:m.deciding]]
        group = ("shared" if story == cf.SHARED_TEXT else "new") if row is None and not family else \
            "golden" if family else "changed" if story not in STORY else story
        tally[(group, m.outcome)] += 1
        tally[(group, "unweighed " + unweighed(m))] += 1
        if group in ("new", "shared"):
            tally[("false", group)] += m.outcome != "new"
            continue
        if group == "golden":
            # Of the golden image's clones, or a line whose identity value
            # is the same by chance: nothing tells them apart.
            # Its family is the model's count of hosts among them: clones
            # that share a card by chance count once.
            if (m.outcome != "clone-of" or deciding[0] not in truth.family(line, family[0])
                    or m.candidates[0].family != expected[deciding[0]][4] or m.candidates[0].family < cf.GOLDEN - 10):
                wrong.append((story, line, m.outcome, deciding, "a clone of the golden image"))
            continue
        if group == "changed":
            if (m.outcome, deciding) != ("known", [row]):
                tally[("changed", "missed")] += 1
            continue
        named = truth.chance(expected[row]) < cf.BOUND if row in expected else False
        # The first of its family by row: lines that share exactly the same
        # pieces with it cannot be told apart.
        want = (STORY[story], truth.family(line, row)[:1]) if named else ("new", [])
        if (m.outcome, deciding) != want:
            # Another row given an outcome, at a chance below the bound too:
            # chance outranks the true row, a false outcome; any other
            # difference from the model is a fault.
            outranked = deciding and deciding != want[1] and all(truth.chance(expected[r]) < cf.BOUND for r in deciding)
            tally[("false", "clone or re-image") if outranked else (story, "missed")] += 1
            print("  %s %d, %s: %s %s, the model: %s %s" % (kind.mode, size, story, m.outcome, deciding, *want))
    return tally, wrong


def main():
    cache = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [10_000, 100_000, 1_000_000]
    failures = []
    print("%-6s %9s  %-30s %s" % ("lines", "stored", "presented", "outcomes (unweighed: chance left aside)"))
    for mode in ("plain", "app"):
        kind = cf.Kind(mode, cache)
        for n, size in enumerate(sizes):
            tally, wrong = check(kind, size, seed=20261217 + n)
            for group in ("new", "shared", "changed", "a clone", "a re-image", "golden", "false"):
                shown = ", ".join("%s %d" % (o, c) for (g, o), c in sorted(tally.items()) if g == group)
                print("%-6s %9d  %-30s %s" % (mode, size, group, shown), flush=True)
            shared = SHARED if mode == "plain" else 0
            false = sum(c for (g, o), c in tally.items() if g == "false")
            judged = NEW + shared + 60
            if false > allowance(judged, cf.BOUND):
                failures.append("%s %d: %d false outcomes of %d, more than a rate of %g allows" % (mode, size, false, judged, cf.BOUND))
            if tally[("false", "shared")] > allowance(shared, cf.BOUND):
                failures.append("%s %d: %d of %d hosts whose identity text two values give given an outcome"
                                % (mode, size, tally[("false", "shared")], shared))
            if tally[("a clone", "missed")] + tally[("a re-image", "missed")] > 0:
                failures.append("%s %d: %d of 60 clones and re-images not as the model gives them"
                                % (mode, size, tally[("a clone", "missed")] + tally[("a re-image", "missed")]))
            if tally[("changed", "missed")] > 1:
                failures.append("%s %d: %d of 100 changed hosts not known with their row" % (mode, size, tally[("changed", "missed")]))
            failures += ["%s %d: %r" % (mode, size, w) for w in wrong[:5]]
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
