"""A stored fleet and the lines presented to it, each with the outcome the
story gives: a changed stored host is "known", a cloned VM a "clone-of" and
a reinstalled server a "re-image-of" its stored line, a host stored twice
"ambiguous" between its two rows, and a host never stored "new". Lines come
from the independent model. Every 16-bit value of the fleet is drawn
unique, so that no piece of evidence is shared by chance and the stories
alone decide the outcomes."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_hosts as fh  # noqa: E402
from fleet_hosts import SAME_HOST_CHANGES, cards, changed, container, line, server, vm  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import reference  # noqa: E402


class Unique:
    """Draws hosts whose 16-bit values no other host of the fleet has."""

    def __init__(self):
        self.used = set()

    def values(self, host):
        ident = [("identity", reference.identity_value(host["identity"]))] if host["identity"] else []
        # An all-zero address (a tun device) stands for nothing.
        return ident + [("adapter", v) for v in (reference.mac_value(m) for m in cards(host)) if v]

    def take(self, make, base=None):
        """A host from make(), or a change of base by make(base), whose new
        values are unique; the values it keeps from base are its own."""
        kept = set(self.values(base)) if base else set()
        for _ in range(1000):
            h = make(base) if base else make()
            new = [v for v in dict.fromkeys(self.values(h)) if v not in kept]
            if len(set(new)) == len(new) and not self.used.intersection(new):
                self.used.update(new)
                return h
        raise RuntimeError("no unique host drawn")


def build(servers=500, vms=500, containers=300, mode="plain"):
    """(stored, presented): stored is [(label, line)], presented is
    [(story, line, outcome, [deciding labels])]."""
    u = Unique()
    stored_hosts = []
    for i in range(servers):
        stored_hosts.append(("server-%d" % i, u.take(server)))
    for i in range(vms):
        stored_hosts.append(("vm-%d" % i, u.take(vm)))
    for i in range(containers):
        stored_hosts.append(("container-%d" % i, u.take(container)))
    stored = [(label, line(h, mode)) for label, h in stored_hosts]
    presented = []
    by_label = dict(stored_hosts)
    # Hosts stored twice take no other story: any change of them matches
    # both rows.
    twice = ["server-%d" % i for i in range(3, servers, 25) if i % 7 and i % 10 != 2]
    # Changes of one stored host: known.
    for n, (label, h) in enumerate(stored_hosts[: servers + vms : 7]):
        if label in twice:
            continue
        name, applies, change = SAME_HOST_CHANGES[n % len(SAME_HOST_CHANGES)]
        if not applies(h):
            name, applies, change = SAME_HOST_CHANGES[1]  # docker0 comes up
        presented.append((name, line(u.take(change, h), mode), "known", [label]))
    # Clones of stored VMs: the identity kept, new adapters.
    for i in range(1, vms, 10):
        label = "vm-%d" % i
        clone = u.take(lambda b: changed(b, macs=[fh.LO] + [fh.mac((0x52, 0x54, 0x00)) for _ in cards(b)]), by_label[label])
        presented.append(("a cloned VM", line(clone, mode), "clone-of", [label]))
    # Reinstalled servers: a new identity, the adapters kept.
    for i in range(2, servers, 10):
        label = "server-%d" % i
        presented.append(("a reinstall", line(u.take(fh.reinstall, by_label[label]), mode), "re-image-of", [label]))
    # Hosts stored twice, the second time after docker0 came up: a later
    # change is that host, known with both rows.
    for label in twice:
        again = u.take(fh.docker_up, by_label[label])
        stored.append((label + "-again", line(again, mode)))
        presented.append(("a host stored twice", line(u.take(fh.second_address, again), mode), "known",
                          [label, label + "-again"]))
    # New hosts of every kind, and a restarted container (a new veth).
    for i in range(60):
        presented.append(("a new server", line(u.take(server), mode), "new", []))
        presented.append(("a new VM", line(u.take(vm), mode), "new", []))
        presented.append(("a new container", line(u.take(container), mode), "new", []))
    presented.append(("nothing but the loopback", line({"identity": None, "macs": [fh.LO]}, mode), "new", []))
    return stored, presented
