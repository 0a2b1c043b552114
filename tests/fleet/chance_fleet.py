"""Fleets at a fleet's size, whose values are drawn as real hosts make
them, so that unrelated lines share pieces by chance; and the lines
presented to them, each with its story and true row.

Plain lines come from the independent model: an identity value is the sum
of a random machine identity file (reference.identity_value() of 32
random lowercase hexadecimal digits and a line feed), a card's the sum of
a random hardware address (reference.mac_value()); a slot's group is the
model's digest of its 16-bit value's text, looked up in a table of all
65,536 made once by reference.group() and kept in a cache folder. An app
line's group is a keyed 24-bit digest, which no one can tell from a
uniform 24-bit value: a source of an app line is drawn as such a value and
written in Base64, and the empty texts are the model's own for the app ID.

Stored: hosts with an identity and one to three cards behind the loopback,
containers without identity on one veth, and a golden image cloned onto
GOLDEN hosts that all keep its identity. Presented: hosts never stored,
stored hosts after a same-host change, clones of stored hosts (the identity
kept, new cards), re-images (a new identity, the cards kept) and one more
clone of the golden image."""
import base64
import multiprocessing
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import reference  # noqa: E402

APP_ID = "5f0c1a9e3b7d42c68e1f0a2b3c4d5e6f"
GOLDEN = 300
BOUND = 0.01


def _groups(lo_hi):
    return [reference.group("%x" % v) for v in range(*lo_hi)]


def plain_groups(cache):
    """The model's group of every 16-bit value, from the cache folder or
    made there."""
    path = os.path.join(cache, "plain-groups.txt")
    if os.path.exists(path):
        with open(path) as f:
            table = f.read().split()
        if len(table) == 65536:
            return table
    os.makedirs(cache, exist_ok=True)
    parts = [(lo, min(lo + 4096, 65536)) for lo in range(0, 65536, 4096)]
    with multiprocessing.Pool() as pool:
        table = [g for chunk in pool.map(_groups, parts) for g in chunk]
    with open(path + ".part", "w") as f:
        f.write("\n".join(table))
    os.replace(path + ".part", path)
    return table


class Kind:
    """Plain lines, or app lines of APP_ID."""

    def __init__(self, mode, cache):
        self.mode = mode
        self.bits = 16 if mode == "plain" else 24
        if mode == "plain":
            self.table = plain_groups(cache)
            self.empties = [self.table[k] for k in range(10)]
            count = {}
            for g in self.table:
                count[g] = count.get(g, 0) + 1
            # The values whose group another value gives too.
            self.doubled = {v for v, g in enumerate(self.table) if count[g] == 2}
        else:
            self.empties = reference.empty_groups(APP_ID.encode())

    def value(self, rng):
        """A card's value (or an app line's source), never one that renders
        as an empty text."""
        while True:
            if self.mode == "plain":
                v = reference.mac_value(":".join("%02x" % rng.randrange(256) for _ in range(6)))
            else:
                v = rng.randrange(1, 1 << self.bits)
            if self.mode != "plain" or v >= 10:
                return v

    def identity(self, rng, doubled=False):
        """An identity value: on plain lines a random machine identity
        file's, never 0 (no file); doubled: one whose group another value
        gives too."""
        if self.mode != "plain":
            return self.value(rng)
        while True:
            v = reference.identity_value(("%032x\n" % rng.getrandbits(128)).encode())
            if v and (not doubled or v in self.doubled):
                return v

    def group(self, v):
        if self.mode == "plain":
            return self.table[v]
        return base64.b64encode(v.to_bytes(3, "big")).decode()

    def line(self, host):
        """host: (identity value or None, [card values]) behind a loopback
        record; at most eight records fill slots."""
        ident, cards = host
        groups = [self.group(ident) if ident else self.empties[0], self.empties[1]]
        records = ([None] + list(cards))[:8]
        for k, v in enumerate(records, start=2):
            groups.append(self.group(v) if v else self.empties[k])
        for k in range(len(groups), 10):
            groups.append(self.empties[k])
        return "-".join(groups)


def _host(kind, rng):
    if rng.random() < 0.15:
        return (None, [kind.value(rng)])
    return (kind.identity(rng), [kind.value(rng) for _ in range(rng.randint(1, 3))])


def _same_host_change(kind, rng, host):
    ident, cards = host
    changes = [("docker0 comes up", lambda: [kind.value(rng)] + cards),
               ("a second address", lambda: cards[:1] + cards),
               ("a card added", lambda: cards + [kind.value(rng)])]
    if len(cards) >= 2:
        changes += [("lease lapses", lambda: cards[:-1]), ("a card replaced", lambda: cards[:-1] + [kind.value(rng)]),
                    ("adapters reordered", lambda: cards[1:] + cards[:1])]
    name, change = changes[rng.randrange(len(changes))]
    return name, (ident, change())


# The story of a host never stored whose identity text two values give.
SHARED_TEXT = "a host never stored, its identity text two values'"


def build(kind, stored_lines, seed, new=100, changed=100, clones=30, reimages=30, shared=0):
    """(stored lines, presented): presented is [(story, line, true row from
    1 or None, family rows)], the family rows being the golden image's for
    its clone. Among the stored, after the golden image's clones, 1 in 50
    hosts with an identity is stored again after a card changed (none of
    them presented); shared more hosts never stored are presented whose
    identity text two values give (plain lines)."""
    rng = random.Random(seed)
    repeats = stored_lines // 50
    hosts = [_host(kind, rng) for _ in range(stored_lines - GOLDEN - repeats)]
    golden = kind.identity(rng)
    first_golden = len(hosts) + 1
    hosts += [(golden, [kind.value(rng) for _ in range(rng.randint(1, 2))]) for _ in range(GOLDEN)]
    first = len(hosts) - GOLDEN
    again = set(rng.sample([i for i, h in enumerate(hosts[:first]) if h[0]], repeats))
    hosts += [(hosts[i][0], hosts[i][1][:-1] + [kind.value(rng)]) for i in sorted(again)]
    stored = [kind.line(h) for h in hosts]
    presented = []
    for _ in range(new):
        presented.append(("a host never stored", kind.line(_host(kind, rng)), None, []))
    for _ in range(shared if kind.mode == "plain" else 0):
        presented.append((SHARED_TEXT, kind.line((kind.identity(rng, doubled=True), _host(kind, rng)[1])), None, []))
    # Only a host with an identity can be known again: without one, its
    # line after a change is at most a re-image of its stored line.
    with_identity = [i for i, h in enumerate(hosts[:first]) if h[0] and i not in again]
    for i in rng.sample(with_identity, changed):
        name, after = _same_host_change(kind, rng, hosts[i])
        presented.append((name, kind.line(after), i + 1, []))
    for i in rng.sample(with_identity, clones):
        presented.append(("a clone", kind.line((hosts[i][0], [kind.value(rng) for _ in hosts[i][1]])), i + 1, []))
    for i in rng.sample(with_identity, reimages):
        presented.append(("a re-image", kind.line((kind.identity(rng), hosts[i][1])), i + 1, []))
    presented.append(("a clone of the golden image", kind.line((golden, [kind.value(rng)])), None,
                      list(range(first_golden, first_golden + GOLDEN))))
    return stored, presented


# The golden image's clones in a fleet().
FLEET_GOLDEN = 50


def fleet(kind, size, seed):
    """[(line, true host, story)] in stored order, and the true families:
    the golden image's hosts and each (original, re-image) pair."""
    rng = random.Random(seed)
    rows = []
    golden_hosts, reimaged = [], []
    host = 0
    while len(rows) < size:
        host += 1
        h = _host(kind, rng)
        r = rng.random()
        if r < 0.25 and h[0]:
            rows.append((kind.line(h), host, "first"))
            for _ in range(rng.randint(1, 3)):
                _, h = _same_host_change(kind, rng, h)
                rows.append((kind.line(h), host, "changed"))
            if rng.random() < 0.2:
                rows.append((rows[-1][0], host, "duplicate"))
        elif r < 0.28 and h[0]:
            rows.append((kind.line(h), host, "first"))
            host += 1
            rows.append((kind.line((kind.identity(rng), h[1])), host, "re-image"))
            reimaged.append((host - 1, host))
        else:
            rows.append((kind.line(h), host, "once"))
    golden = kind.identity(rng)
    for _ in range(FLEET_GOLDEN):
        host += 1
        rows.append((kind.line((golden, [kind.value(rng) for _ in range(rng.randint(1, 2))])), host, "golden"))
        golden_hosts.append(host)
    return rows, golden_hosts, reimaged


class Truth:
    """What the model expects of a match: the stored lines indexed by their
    pieces, and each candidate's chance as the model weighs it.

    Each piece is weighed by its prior (reference.plain_priors(), or 2^-24
    on app lines) in a store of its own lines, identity pieces and adapter
    pieces (reference.Scale). A stored text is weighed once, whatever its
    rows; it is one host when it has an identity (chance gives a host never
    stored a text's pieces, not its rows), else each row is a host of its
    own. A family is the texts
    that share exactly the same pieces with the presented line, counted in
    hosts: texts that are one host to one another (group 0 and a card
    shared, below the bound) count once. A shared piece that more other
    texts hold than chance gives it (reference.family_others) weighs the
    rest of what is shared among them. A candidate's chance is the one
    chance over every set of the presented line's pieces
    (reference.one_chance)."""

    def __init__(self, kind, stored, scale=None):
        """scale, when given, is the store's (lines, identity pieces,
        adapter pieces) in place of the stored lines' own."""
        self.kind = kind
        self.stored = stored
        self.n = len(stored)
        self.priors = reference.plain_priors(kind.table) if kind.mode == "plain" else None
        self.rows_of = {}
        for row, line in enumerate(stored, start=1):
            self.rows_of.setdefault(line, []).append(row)
        self.order = {t: i for i, t in enumerate(self.rows_of)}  # in the order first stored
        self.texts = list(self.rows_of)
        self.pieces = {t: self._pieces(t) for t in self.texts}
        self.holders = {}
        for t in self.texts:
            for p in self.pieces[t]:
                self.holders.setdefault(p, []).append(t)
        identities = sum(len(self.rows_of[t]) for t in self.texts if any(p[0] == "i" for p in self.pieces[t]))
        adapters = sum(len(self.rows_of[t]) * self._adapters(self.pieces[t]) for t in self.texts)
        self.scale = reference.Scale(*(scale or (self.n, identities, adapters)))

    def _pieces(self, line):
        ident, adapters = reference.pieces(line, self.kind.empties)
        return ([("i", ident)] if ident else []) + [("a", a) for a in adapters]

    def _adapters(self, pieces):
        return sum(1 for p in pieces if p[0] == "a")

    def prior(self, piece):
        kind, text = piece
        if self.priors is None:
            return 2.0 ** -24
        if text not in self.priors:
            return 2.0 ** -16
        return self.priors[text][0 if kind == "i" else 1]

    def _others(self, piece, count):
        return reference.family_others(self.scale, piece[0], self.prior(piece), count, BOUND)

    def sharers(self, pieces, others):
        return reference.expected_sharers(self.scale, [(p[0], self.prior(p)) for p in pieces], others)

    def _has_identity(self, t):
        return any(p[0] == "i" for p in self.pieces[t])

    def _one_host(self, a, b):
        """Whether texts a and b are one host stored at two times."""
        pa, pb = self.pieces[a], self.pieces[b]
        shared = [p for p in pa if p in pb]
        if not any(p[0] == "i" for p in shared):
            return False
        k = self._adapters(shared)
        if k == 0 and self._adapters(pa) > 0 and self._adapters(pb) > 0:
            return False
        others = [self._others(p, len(self.holders[p]) - 2 if len(self.holders[p]) > 2 else 0) for p in shared]
        return reference.poisson_at_least(self.sharers(shared, others), 1) < BOUND

    def _hosts(self, texts):
        """The hosts a family's texts stand for."""
        hosts = sum(1 if self._has_identity(t) else len(self.rows_of[t]) for t in texts)
        group = {t: t for t in texts}

        def find(t):
            while group[t] != t:
                t = group[t]
            return t
        first = {}
        for t in texts:
            for p in self.pieces[t]:
                if p not in first:
                    first[p] = t
                    continue
                a, b = find(first[p]), find(t)
                if a != b and self._one_host(first[p], t):
                    group[b] = a
                    hosts -= 1
        return hosts

    def candidates(self, line):
        """{row: (identity shared, adapters shared, pieces shared, the
        expected sharers, family, chance)} of every stored line that shares
        a piece."""
        import itertools
        mine = self._pieces(line)
        shares = {}
        for p in mine:
            for t in self.holders.get(p, []):
                shares.setdefault(t, set()).add(p)
        # Of each piece: the candidates that hold it and share more.
        also = {p: sum(1 for t, s in shares.items() if p in s and len(s) >= 2) for p in mine}
        others = {p: self._others(p, len(self.holders.get(p, [])) - also[p]) for p in mine}
        lambdas = [self.sharers(list(c), [others[p] for p in c]) for r in range(1, len(mine) + 1) for c in itertools.combinations(mine, r)]
        members = {}
        for t, s in shares.items():
            members.setdefault(frozenset(s), []).append(t)
        out = {}
        for key, texts in members.items():
            texts.sort(key=self.order.get)
            ident = any(p[0] == "i" for p in key)
            k = sum(1 for p in key if p[0] == "a")
            shared = [p for p in mine if p in key]
            lam = self.sharers(shared, [others[p] for p in shared])
            family = sum(1 if self._has_identity(t) else len(self.rows_of[t]) for t in texts)
            if family > 1 and reference.poisson_at_least(lam, family) < BOUND:
                family = self._hosts(texts)
            chance = reference.one_chance(lambdas, reference.poisson_at_least(lam, family))
            for t in texts:
                for row in self.rows_of[t]:
                    out[row] = (ident, k, len(key), lam, family, chance)
        return out

    def family(self, line, row):
        """The rows that share with line exactly what row shares."""
        shares = self.candidates_sets(line)
        return sorted(r for r, s in shares.items() if s == shares[row])

    def candidates_sets(self, line):
        mine = set(self._pieces(line))
        out = {}
        for row in self.candidates(line):
            out[row] = frozenset(p for p in self._pieces(self.stored[row - 1]) if p in mine)
        return out

    def chance(self, share):
        return share[5]


if __name__ == "__main__":
    # chance_fleet.py CACHE PRESENTED LINES IDENTITIES ADAPTERS STORED...:
    # the model's family and chance of each stored line that shares a
    # piece with PRESENTED, in a store of that scale (0 0 0: the stored
    # lines' own).
    cache, presented, lines, identities, adapters = sys.argv[1:6]
    scale = tuple(float(x) for x in (lines, identities, adapters))
    truth = Truth(Kind("plain", cache), sys.argv[6:], scale if scale[0] else None)
    for row, share in sorted(truth.candidates(presented).items()):
        print(row, "family", share[4], "chance", repr(share[5]))
