"""Hosts of a simulated fleet and the changes made to them, with their
lines from the independent model (../model/reference.py): servers with one
to three cards and sometimes docker0, VMs of a hypervisor's address prefix,
containers without identity file on a random veth."""
import functools
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import reference  # noqa: E402

APP_ID = "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f"
LO = "00:00:00:00:00:00"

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
    """The line of a host: mode is "plain", or an app mode whose lines are
    APP_ID's."""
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


# The changes after which a host is still the same host.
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


