"""A store reconciled against the hosts it truly holds: a simulated fleet
whose lines come from the independent model (chance_fleet.py), each row
labelled with its true host, reconciled by the inspector (--reconcile
--json) and by the Python module over the library, which must agree.

The fleet: hosts stored one to four times across same-host changes (each
change applied to the one before), some of them a second time unchanged
(exact duplicates), a golden image cloned onto FLEET_GOLDEN hosts that keep its
identity, hosts re-imaged (a new identity, the cards kept) and stored
again as a new host, and hosts stored once. Per kind and size it counts
the true hosts of several rows found whole (all their rows one host, with
no other's), split (their rows in several hosts) and merged (with another
true host's rows), and checks:
- every exact duplicate is found, and no other row is called one;
- at least 99 in 100 true hosts of several rows are found whole; at most
  1 in 100 true hosts are merged with another;
- the golden image's clones are one clone family, every re-imaged host is
  in one re-image family with its original where the model gives the
  pair a chance below the bound over the whole store (1 in 100 divided by
  the texts that ask, the reconcile's join_bound), and is otherwise at most
  a possible family; families of unrelated hosts, which chance gives, are
  at most 1 a store, as the whole store's bound of 1 in 100 lets them be.

usage: reconcile_fleet.py INSPECTOR CACHE_DIR [SIZE ...]"""
import collections
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chance_fleet as cf  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import json_views as views  # noqa: E402

import machineid  # noqa: E402

def check(inspector, kind, size, seed):
    rows, golden_hosts, reimaged = cf.fleet(kind, size, seed)
    app = cf.APP_ID if kind.mode == "app" else None
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write("# a simulated fleet\n")
        f.writelines("%s h%d %s\n" % row for row in rows)
        f.flush()
        cmd = [inspector, "--reconcile", f.name, "--json=short"] + (["--app-specific=" + app] if app else [])
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
        assert run.returncode == 0, run.stderr
        found = views.parsed("reconcile", run.stdout)
        python = machineid.Store(f.name, app).reconcile()
    truth = {i + 2: row for i, row in enumerate(rows)}  # the file's rows, after the comment
    wrong = []
    # The inspector and the module over the library agree.
    several = [tuple(r["row"] for r in h["rows"]) for h in found["stored_several_times"]]
    if several != [h.rows for h in python.hosts if len(h.rows) > 1]:
        wrong.append("the inspector's and the module's hosts differ")
    if [(d["row"], d["of"]) for d in found["duplicates"]] != list(python.duplicates):
        wrong.append("the inspector's and the module's duplicates differ")
    # Duplicates: exactly the rows stored again unchanged (and any line
    # that two true hosts happen to share, which the model can tell).
    first_of = {}
    expected_duplicates = []
    for row, (line, _, _) in truth.items():
        if line in first_of:
            expected_duplicates.append((row, first_of[line]))
        first_of.setdefault(line, row)
    if list(python.duplicates) != expected_duplicates:
        wrong.append("duplicates %s, expected %s" % (python.duplicates[:5], expected_duplicates[:5]))
    # Rows per true host: whole, split, merged.
    found_host = {}
    for h in python.hosts:
        for row in h.rows:
            found_host[row] = h.rows[0]
    members = collections.defaultdict(set)
    true_rows = collections.defaultdict(list)
    for row, (_, host, _) in truth.items():
        members[found_host[row]].add(host)
        true_rows[host].append(row)
    tally = collections.Counter()
    for host, rs in true_rows.items():
        groups = {found_host[r] for r in rs}
        merged = any(len(members[g]) > 1 for g in groups)
        kind_of = "several rows" if len(rs) > 1 else "one row"
        tally[(kind_of, "merged" if merged else "split" if len(groups) > 1 else "whole")] += 1
    multi = sum(n for (k, _), n in tally.items() if k == "several rows")
    if tally[("several rows", "whole")] < 0.99 * multi:
        wrong.append("only %d of %d hosts of several rows found whole" % (tally[("several rows", "whole")], multi))
    merged = tally[("several rows", "merged")] + tally[("one row", "merged")]
    if merged > 0.01 * len(true_rows):
        wrong.append("%d of %d true hosts merged with another" % (merged, len(true_rows)))
    # Families, by the hosts' first rows.
    first_row = {host: rs[0] for host, rs in true_rows.items()}
    clone_families = [set(f.hosts) for f in python.clone_families]
    golden_rows = {first_row[h] for h in golden_hosts}
    if not any(golden_rows <= f for f in clone_families):
        wrong.append("the golden image's clones are not one family")
    reimage_families = [set(f.hosts) for f in python.reimage_families]
    join_bound = found["join_bound"]
    # The store each line asks among: the others, their pieces in proportion.
    model = cf.Truth(kind, [line for line, _, _ in rows])
    n = model.scale.lines
    model.scale = cf.reference.Scale(n - 1, model.scale.identities * (n - 1) / n, model.scale.adapters * (n - 1) / n)
    pairs_found = pairs_possible = 0
    for a, b in reimaged:
        ra, rb = first_row[a], first_row[b]
        ident, adapters = cf.reference.pieces(truth[ra][0], kind.empties)
        # The chance of the pair as the reconcile weighs it: an unrelated
        # line holding the cards shared.
        chance = cf.reference.poisson_at_least(model.sharers([("a", x) for x in adapters], [0] * len(adapters)), 1)
        # By the hosts found: a re-image whose new identity and a card are
        # another host's by chance is that host's, and the family is that
        # host's and the original's.
        found_pair = {found_host[ra], found_host[rb]}
        together = len(found_pair) == 1 or any(found_pair <= f for f in reimage_families)
        pairs_found += together
        pairs_possible += not together and chance < cf.BOUND
        if chance < join_bound and not together:
            wrong.append("re-image pair rows %d and %d (chance %.2g) not found" % (ra, rb, chance))
    related = {frozenset({found_host[first_row[a]], found_host[first_row[b]]}) for a, b in reimaged}
    stray = sum(1 for f in reimage_families if not any(pair <= f for pair in related))
    stray += sum(1 for f in clone_families if not f & golden_rows)
    # The bound holds for the store as a whole: chance makes at most about
    # 1 in 100 stores hold a family of unrelated hosts.
    if stray > 1:
        wrong.append("%d families of unrelated hosts" % stray)
    print("%s, %d rows, %d true hosts (%d of several rows): several rows whole %d, split %d, merged %d; one row merged %d; "
          "duplicates %d; clone families %d; re-image pairs found %d of %d (%d more below 1 in 100, possible); stray families %d; "
          "possible joins listed %d" % (
              kind.mode, len(rows), len(true_rows), multi, tally[("several rows", "whole")], tally[("several rows", "split")],
              tally[("several rows", "merged")], tally[("one row", "merged")], len(python.duplicates), len(clone_families),
              pairs_found, len(reimaged), pairs_possible, stray, len(found["possible"])))
    return wrong


def main(inspector, cache, *sizes):
    wrong = []
    for mode in ("plain", "app"):
        kind = cf.Kind(mode, cache)
        for size in [int(s) for s in sizes] or [10000, 100000]:
            wrong += ["%s, %d: %s" % (mode, size, w) for w in check(inspector, kind, size, seed=size)]
    for w in wrong:
        print("WRONG:", w)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
