"""New clones of a golden image, and hosts stored several times, matched by
the inspector (--match LINES STORE, one JSON object a line) against a store
of 20,000 unrelated plain lines (chance_fleet.py) and FAMILY clones of one
image: its identity, each clone its own one or two cards.

- No new clone of the image is known or ambiguous, at any family size: it
  shares the identity with the whole family and, now and then, a card with
  one clone by chance, which the family's cards explain. Most are named a
  clone of the family.
- A host stored at three states and once more unchanged, as a licence
  server appends a row at each activation, is known at its next state,
  with all four rows, the newest first.
- With --chance-bound=1e-6 the same holds, and a host that shares only its
  identity and one card with its stored line at this size is no longer
  known (chance gives that to about 1 in 10,000 new hosts).
- One line over the file (--match LINE STORE, one pass) gives what the
  match over the indexed store gives, candidates and chances included.

It prints, per family size, the outcomes of the 100 new clones.

usage: golden_clones.py INSPECTOR CACHE_DIR [FAMILY ...]"""
import collections
import json
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chance_fleet as cf  # noqa: E402

UNRELATED = 20000


def run(inspector, presented, stored, *options):
    with tempfile.TemporaryDirectory() as d:
        lines, store = os.path.join(d, "presented.txt"), os.path.join(d, "store.txt")
        with open(lines, "w") as f:
            f.writelines("%s %s\n" % p for p in presented)
        with open(store, "w") as f:
            f.writelines("%s %s\n" % s for s in stored)
        done = subprocess.run([inspector, "--match", lines, store, "--json=short"] + list(options), capture_output=True, text=True,
                              timeout=600)
        assert done.returncode in (0, 1, 3), done.stderr
        return [json.loads(row) for row in done.stdout.splitlines()]


def single(inspector, presented, stored, *options):
    """What --match LINE STORE, one pass over the file, gives each line
    presented, as the many-line match's JSON has it but for the presented
    row and label."""
    with tempfile.TemporaryDirectory() as d:
        store = os.path.join(d, "store.txt")
        with open(store, "w") as f:
            f.writelines("%s %s\n" % s for s in stored)
        out = []
        for line, _ in presented:
            done = subprocess.run([inspector, "--match", line, store, "--json=short"] + list(options), capture_output=True, text=True,
                                  timeout=600)
            assert done.returncode in (0, 1, 3), done.stderr
            out.append(json.loads(done.stdout))
        return out


def check(inspector, kind, family, seed):
    rng = random.Random(seed)
    stored = [(kind.line(cf._host(kind, rng)), "host-%d" % i) for i in range(UNRELATED)]
    golden = kind.value(rng)
    stored += [(kind.line((golden, [kind.value(rng) for _ in range(rng.randint(1, 2))])), "clone-%d" % i) for i in range(family)]
    # One host at three states (a card added, then another), and its last
    # state stored again; it comes back with a card replaced.
    ident, cards = kind.value(rng), [kind.value(rng), kind.value(rng)]
    states = [(ident, cards), (ident, cards + [kind.value(rng)])]
    states.append((ident, states[1][1] + [kind.value(rng)]))
    for place, state in zip((501, 1002, 1503), states):
        stored.insert(place, (kind.line(state), "acme-host"))
    stored.append((kind.line(states[2]), "acme-host"))
    acme_rows = sorted((i + 1 for i, (_, label) in enumerate(stored) if label == "acme-host"), reverse=True)
    # Its next state shares the identity and one card only with its
    # first: known at the default bound, not at one in a million.
    presented = [(kind.line((golden, [kind.value(rng) for _ in range(rng.randint(1, 2))])), "new-clone-%d" % i) for i in range(100)]
    presented.append((kind.line((ident, states[2][1][1:] + [kind.value(rng)])), "acme-next"))
    presented.append((kind.line((ident, [cards[0], kind.value(rng)])), "acme-lone-card"))
    wrong = []
    for bound in (None, 1e-6):
        found = run(inspector, presented, stored, *(["--chance-bound=%g" % bound] if bound else []))
        clones = collections.Counter(r["outcome"] for r in found[:100])
        print("family %5d, bound %s: new clones %s" % (family, bound or "default", dict(sorted(clones.items()))), flush=True)
        if clones["known"] or clones["ambiguous"]:
            wrong.append("family %d, bound %s: %d of 100 new clones known, %d ambiguous" % (family, bound, clones["known"],
                                                                                         clones["ambiguous"]))
        if clones["clone-of"] < 90:
            wrong.append("family %d: only %d of 100 new clones named clones of the family" % (family, clones["clone-of"]))
        acme = found[100]
        rows = [r["row"] for r in acme["host_rows"] or []]
        if (acme["outcome"], rows, acme["chance_bound"]) != ("known", acme_rows, bound or cf.BOUND):
            wrong.append("family %d, bound %s: the host stored four times: %s %s" % (family, bound, acme["outcome"], rows))
        # One line over the file in one pass gives what the match over the
        # indexed store gives: outcome, hosts, candidates and chances.
        sample = list(range(10)) + [100, 101]
        for at, one in zip(sample, single(inspector, [presented[i] for i in sample], stored,
                                          *(["--chance-bound=%g" % bound] if bound else []))):
            many = {k: v for k, v in found[at].items() if k not in ("presented_row", "presented_label")}
            if one != many:
                wrong.append("family %d, bound %s: %s over the file: %s, indexed: %s" % (family, bound, presented[at][1], one["outcome"],
                                                                                         many["outcome"]))
        lone = found[101]["outcome"]
        if lone != ("known" if bound is None else "new"):
            wrong.append("family %d, bound %s: the host sharing one card: %s" % (family, bound, lone))
    return wrong


def main(inspector, cache, *families):
    kind = cf.Kind("plain", cache)
    wrong = []
    for n, family in enumerate([int(f) for f in families] or [500, 2000, 10000]):
        wrong += check(inspector, kind, family, seed=4100 + n)
    for w in wrong:
        print("WRONG:", w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
