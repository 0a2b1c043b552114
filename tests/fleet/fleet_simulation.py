"""A simulated fleet: hosts of several kinds, changes of one host and pairs
of different hosts, their lines computed by the independent model
(../model/reference.py), judged by the library through the Python module:
the verdict and the acceptance rules, for plain lines, app lines with their
app ID and app lines without it.

Prints the table of pairs accepted per kind, mode and judge, and fails when
a different host is accepted (but for the one pair two lines cannot tell
apart, named below), when a change of one host is not recognised, or when
a reinstall or a clone loses its case.

usage: fleet_simulation.py [--table-only]   (PYTHONPATH names python/, and
the library's folder is on LD_LIBRARY_PATH)"""
import functools
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import reference  # noqa: E402

import machineid  # noqa: E402

APP_ID = "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f"
LO = "00:00:00:00:00:00"
MODES = ("plain", "app with ID", "app without ID")
RULES = ("identity", "identity+1", "identity+2", "1", "2", "3")
JUDGES = ("verdict",) + RULES
# The judges that must never accept a different host.
STRICT = ("verdict", "identity+1", "2")

rng = random.Random(20261217)


def mac(prefix, rest=None):
    rest = rest if rest is not None else [rng.randrange(256) for _ in range(6 - len(prefix))]
    return ":".join("%02x" % b for b in list(prefix) + list(rest))


def identity():
    return ("%032x" % rng.getrandbits(128)).encode() + b"\n"


def server():
    cards = [mac((0x00, 0x1b, 0x21)) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.3:
        cards.insert(0, mac((0x02, 0x42, 0xac, 0x11)))  # docker0
    return {"kind": "server", "identity": identity(), "macs": [LO] + cards}


def vm(cards=None):
    cards = cards or [mac((0x52, 0x54, 0x00)) for _ in range(rng.randint(1, 2))]
    return {"kind": "vm", "identity": identity(), "macs": [LO] + cards}


def container():
    veth = mac((0x02 | (rng.randrange(64) << 2),))  # locally administered, random
    return {"kind": "container", "identity": None, "macs": [LO, veth]}


@functools.lru_cache(maxsize=None)
def _line(mode, ident, macs):
    if mode == "plain":
        return reference.line_for(ident, None, list(macs))
    return reference.app_line_for(APP_ID.encode(), ident, None, list(macs))


def line(host, mode):
    return _line(mode, host["identity"], tuple(host["macs"]))


def changed(host, **kw):
    h = dict(host, macs=list(host["macs"]))
    h.update(kw)
    return h


def cards(host):
    return host["macs"][1:]


# Changes of one host: (name, applies to, change). Each gives the host
# after the change.
def lease_lapses(h):
    return changed(h, macs=h["macs"][:-1])


def docker_up(h):
    return changed(h, macs=[LO, mac((0x02, 0x42, 0xac, 0x11))] + cards(h))


def earlier_device_gains_address(h):
    return changed(h, macs=[LO, mac((0x00, 0x1b, 0x21))] + cards(h))


def second_address(h):
    return changed(h, macs=h["macs"][:2] + [h["macs"][1]] + h["macs"][2:])


def card_replaced(h):
    return changed(h, macs=h["macs"][:-1] + [mac((0x00, 0x1b, 0x21))])


def reordered(h):
    c = cards(h)
    return changed(h, macs=[LO] + c[1:] + c[:1])


def vpn_up(h):
    return changed(h, macs=h["macs"] + [LO])  # a tun device has no hardware address


def many_records_ahead(h):
    return changed(h, macs=[LO] + [mac((0x02, 0x00, 0x5e)) for _ in range(5)] + cards(h))


def reinstall(h):
    return changed(h, identity=identity())


SAME_HOST_CHANGES = [
    ("lease lapses", lambda h: len(cards(h)) >= 2, lease_lapses),
    ("docker0 comes up", lambda h: True, docker_up),
    ("a device listed earlier gains an address", lambda h: True, earlier_device_gains_address),
    ("a second address", lambda h: True, second_address),
    ("a card replaced", lambda h: len(cards(h)) >= 2, card_replaced),
    ("adapters reordered", lambda h: len(cards(h)) >= 2, reordered),
    ("a VPN comes up", lambda h: True, vpn_up),
    ("many records ahead", lambda h: True, many_records_ahead),
]


def one_more(m):
    b = [int(p, 16) for p in m.split(":")]
    return mac(b[:5], [(b[5] + 1) & 0xFF])


def colliding_identity(h):
    """Another identity text with the same 16-bit sum: two characters at
    even places swapped."""
    t = bytearray(h["identity"])
    j = next(j for j in range(2, 32, 2) if t[j] != t[0])
    t[0], t[j] = t[j], t[0]
    return bytes(t)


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
