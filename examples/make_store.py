"""A store file from a simulated fleet, to try the match, the enrolment and
the reconcile on: servers with one to three adapters, one host stored at
three times as its adapters changed, one stored twice alike, a golden
image's clones (one identity, each its own adapters), a host re-imaged on
its hardware (the adapters kept, a new identity) and containers without an
identity file. Lines are rendered by the project's independent model of
the tool (tests/model/reference.py), from addresses in the documentation
range 02:00:5e:10:xx:xx, so no real host's line is among them.

usage: python3 examples/make_store.py [HOSTS [SEED]] > store.txt
(examples/stored-lines.txt is HOSTS 12, SEED 1; a store of 10,000 hosts
takes about a minute)"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "model"))
import reference  # noqa: E402

LO = "00:00:00:00:00:00"


def main(hosts=12, seed=1):
    rng = random.Random(seed)

    def mac():
        return "02:00:5e:10:%02x:%02x" % (rng.randrange(256), rng.randrange(256))

    def identity():
        return ("%032x\n" % rng.getrandbits(128)).encode()

    def row(ident, macs, label):
        return "%s %s" % (reference.line_for(ident, b"", [LO] + macs), label)

    rows = ["# A store from a simulated fleet (make_store.py %d %d): a line a row," % (hosts, seed),
            "# its label after it."]
    # One host at three times: a card added, then docker0 up ahead of it.
    web, cards = identity(), [mac()]
    rows.append(row(web, cards, "web-01 2026-01-10"))
    cards.append(mac())
    rows.append(row(web, cards, "web-01 2026-03-02 second card"))
    rows.append(row(web, [mac()] + cards, "web-01 2026-06-18 docker0 up"))
    # One stored twice alike (an agent that reported again).
    db, db_cards = identity(), [mac(), mac()]
    rows += [row(db, db_cards, "db-01"), row(db, db_cards, "db-01 again")]
    # A golden image's clones: one identity, each its own adapter.
    golden = identity()
    rows += [row(golden, [mac()], "vdi-%02d from the golden image" % k) for k in range(1, 5)]
    # Re-imaged on its hardware: its adapters kept, a new identity.
    old_cards = [mac()]
    rows += [row(identity(), old_cards, "build-01"), row(identity(), old_cards, "build-01 re-imaged")]
    # Containers without an identity file: their adapters alone.
    rows += [row(b"", [mac()], "container-%d no identity file" % k) for k in range(1, 3)]
    # The rest: servers of one to three adapters.
    for k in range(max(0, hosts - 10)):
        rows.append(row(identity(), [mac() for _ in range(rng.randint(1, 3))], "server-%03d" % (k + 1)))
        if (k + 1) % 1000 == 0 and sys.stderr.isatty():
            sys.stderr.write("\rmake_store.py: %d of %d hosts" % (k + 11, hosts))
    if hosts > 1000 and sys.stderr.isatty():
        sys.stderr.write("\n")
    sys.stdout.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    try:
        if len(sys.argv) > 3:
            raise ValueError
        args = [int(a) for a in sys.argv[1:3]]
        if args and args[0] < 0:
            raise ValueError
    except ValueError:
        sys.exit("usage: python3 examples/make_store.py [HOSTS [SEED]] > store.txt (whole numbers; HOSTS 12 and SEED 1 by default)")
    main(*args)
