"""A simulated fleet: hosts of several kinds, changes of one host and pairs
of different hosts, their lines computed by the independent model
(../model/reference.py), judged by the library through the Python module:
the verdict and the acceptance rules, for plain lines, app lines with their
app ID and app lines without it.

Prints the table of pairs accepted per kind, mode and judge, and fails when
a different host is accepted (but for the one pair two lines cannot tell
apart, named below), when a change of one host is not recognised, or when
a reinstall or a clone loses its case.

usage: fleet_simulation.py [--table-only]   (PYTHONPATH names bindings/python/, and
the library's folder is on LD_LIBRARY_PATH)"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machineid  # noqa: E402
MODES = ("plain", "app with ID", "app without ID")
RULES = ("identity", "identity+1", "identity+2", "1", "2", "3")
JUDGES = ("verdict",) + RULES
# The judges that must never accept a different host.
STRICT = ("verdict", "identity+1", "2")

from fleet_hosts import (APP_ID, LO, SAME_HOST_CHANGES, changed, colliding_identity, container, identity,  # noqa: E402
                         line, mac, one_more, reinstall, server, vm, cards)




def different_host_pairs(n):
    """(kind, first host, second host), each pair two different hosts."""
    pairs = []
    for _ in range(n):
        pairs.append(("another host", server(), server()))
        pairs.append(("another VM", vm(), vm()))
        base = vm()
        pairs.append(("a cloned VM", base, changed(base, macs=[LO] + [mac((0x52, 0x54, 0x00)) for _ in cards(base)])))
        pairs.append(("two containers", container(), container()))
        pairs.append(("nothing but the loopback, then a container", {"kind": "bare", "identity": None, "macs": [LO]}, container()))
        pairs.append(("a VM whose addresses are each one more", base, changed(base, identity=identity(),
                                                                               macs=[LO] + [one_more(m) for m in cards(base)])))
        s = server()
        pairs.append(("identity sums collide", s, changed(s, identity=colliding_identity(s), macs=[LO, mac((0x00, 0x1b, 0x21))])))
        alone = {"kind": "bare", "identity": identity(), "macs": [LO]}
        pairs.append(("identity sums collide, the first without adapters", alone,
                      changed(alone, identity=colliding_identity(alone), macs=[LO, mac((0x00, 0x1b, 0x21))])))
    return pairs


# The pair two lines cannot tell apart: group 0 stands for a 16-bit value,
# and with no adapter behind the first line, nothing else can tell.
INDISTINGUISHABLE = ("identity sums collide, the first without adapters", "plain")


def judge(first, second, mode):
    app_id = APP_ID if mode == "app with ID" else None
    c = machineid.compare(first, second, app_id=app_id)
    accepted = {"verdict": c.verdict == "same-host"}
    for rule in RULES:
        accepted[rule] = machineid.accepts(first, second, rule, app_id=app_id)
    return c, accepted


def run(hosts_per_kind=12):
    table = {}  # (group, kind, mode) -> [pairs, accepted per judge]
    failures = []

    def count(group, kind, mode, accepted):
        row = table.setdefault((group, kind, mode), [0] + [0] * len(JUDGES))
        row[0] += 1
        for i, j in enumerate(JUDGES):
            row[1 + i] += accepted[j]

    hosts = [server() for _ in range(hosts_per_kind)] + [vm() for _ in range(hosts_per_kind)]
    for name, applies, change in SAME_HOST_CHANGES + [("a reinstall", lambda h: True, reinstall)]:
        for h in hosts:
            if not applies(h):
                continue
            after = change(h)
            for mode in MODES:
                c, accepted = judge(line(h, mode), line(after, mode), mode)
                count("same host", name, mode, accepted)
                if mode == "app without ID":
                    if any(accepted.values()):
                        failures.append("%s, %s: accepted without the app ID" % (name, mode))
                elif name == "a reinstall":
                    if (c.verdict, c.case) != ("uncertain", "identity-changed-adapters-kept"):
                        failures.append("%s, %s: %s %s" % (name, mode, c.verdict, c.case))
                elif c.verdict != "same-host":
                    failures.append("%s, %s: %s %s for %s -> %s" % (name, mode, c.verdict, c.case, h["macs"], after["macs"]))
    for kind, a, b in different_host_pairs(hosts_per_kind):
        for mode in MODES:
            c, accepted = judge(line(a, mode), line(b, mode), mode)
            count("different hosts", kind, mode, accepted)
            if kind == "a cloned VM" and mode != "app without ID" and (c.verdict, c.case) != ("uncertain", "identity-kept-adapters-changed"):
                failures.append("%s, %s: %s %s" % (kind, mode, c.verdict, c.case))
            if (kind, mode) == INDISTINGUISHABLE:
                continue
            for j in STRICT:
                if accepted[j]:
                    failures.append("%s, %s: accepted by %s" % (kind, mode, j))
    return table, failures


def print_table(table):
    print("%-16s %-48s %-15s %5s  %s" % ("pairs", "kind", "mode", "n", "  ".join("%10s" % j for j in JUDGES)))
    for (group, kind, mode), row in table.items():
        mark = "  (cannot be told apart)" if (kind, mode) == INDISTINGUISHABLE else ""
        print("%-16s %-48s %-15s %5d  %s%s" % (group, kind, mode, row[0], "  ".join("%10d" % v for v in row[1:]), mark))


if __name__ == "__main__":
    table, failures = run()
    print_table(table)
    if "--table-only" in sys.argv:
        sys.exit(0)
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)
