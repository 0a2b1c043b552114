"""An independent model of the machine ID line, used to derive the expected
line of a test host from its fixture: the identity file bytes and the hardware
addresses of its interface records, in the kernel's order.

The Keccak sponge here is written plainly from FIPS 202 (state as a 5x5 array
of lanes, one step function each) and checked against hashlib at start-up."""

import base64
import hashlib
import re

_MASK = (1 << 64) - 1


def _rotl(v, n):
    return ((v << n) | (v >> (64 - n))) & _MASK if n else v


def _rc(t):
    if t % 255 == 0:
        return 1
    r = [1, 0, 0, 0, 0, 0, 0, 0]
    for _ in range(t % 255):
        r = [0] + r
        for k in (0, 4, 5, 6):
            r[k] ^= r[8]
        r = r[:8]
    return r[0]


def _round_constant(ir):
    v = 0
    for j in range(7):
        if _rc(j + 7 * ir):
            v |= 1 << ((1 << j) - 1)
    return v


_RHO = [[0] * 5 for _ in range(5)]
_x, _y = 1, 0
for _t in range(24):
    _RHO[_x][_y] = ((_t + 1) * (_t + 2) // 2) % 64
    _x, _y = _y, (2 * _x + 3 * _y) % 5
_RC = [_round_constant(i) for i in range(24)]


def _keccak_f(a):
    for ir in range(24):
        c = [a[x][0] ^ a[x][1] ^ a[x][2] ^ a[x][3] ^ a[x][4] for x in range(5)]
        d = [c[(x - 1) % 5] ^ _rotl(c[(x + 1) % 5], 1) for x in range(5)]
        a = [[a[x][y] ^ d[x] for y in range(5)] for x in range(5)]
        b = [[0] * 5 for _ in range(5)]
        for x in range(5):
            for y in range(5):
                b[y][(2 * x + 3 * y) % 5] = _rotl(a[x][y], _RHO[x][y])
        a = [[b[x][y] ^ ((~b[(x + 1) % 5][y]) & b[(x + 2) % 5][y]) for y in range(5)] for x in range(5)]
        a[0][0] ^= _RC[ir]
    return a


def _absorb(rate, message, suffix):
    """The Keccak state after absorbing message with the given rate and
    domain suffix (with its first padding bit), as 200 bytes, and as lanes."""
    padded = bytearray(message) + bytes([suffix]) + b"\x00" * ((-len(message) - 1) % rate)
    padded[-1] |= 0x80
    a = [[0] * 5 for _ in range(5)]
    for off in range(0, len(padded), rate):
        block = padded[off:off + rate] + b"\x00" * (200 - rate)
        for n in range(25):
            a[n % 5][n // 5] ^= int.from_bytes(block[8 * n:8 * n + 8], "little")
        a = _keccak_f(a)
    return a


def _state_bytes(a):
    return b"".join(a[n % 5][n // 5].to_bytes(8, "little") for n in range(25))


def _sponge(rate, message, suffix, out_len):
    """The sponge's output of out_len bytes, squeezed rate bytes a block."""
    a = _absorb(rate, message, suffix)
    out = _state_bytes(a)[:rate]
    while len(out) < out_len:
        a = _keccak_f(a)
        out += _state_bytes(a)[:rate]
    return out[:out_len]


def sha3(data, digest_len):
    """SHA-3 with a capacity of twice digest_len bytes: the digest is the
    first digest_len bytes of the state, past the rate too when it is longer."""
    return _state_bytes(_absorb(200 - 2 * digest_len, data, 0x06))[:digest_len]


def identity_value(text):
    h = 0
    for i, c in enumerate(text):
        if c == 0:
            break
        if c in (10, 13):
            continue
        h = (h + (c << (8 * (i % 2)))) & 0xFFFF
    return h


def mac_value(mac):
    a = bytes(int(p, 16) for p in mac.split(":"))
    return sum(a[i] << (8 * (i % 2)) for i in range(6)) & 0xFFFF


def identity_text(first, second):
    """The text the tool reads: the first file's content unless it yields
    nothing (None means missing), then the second's."""
    return first if first else (second or b"")


def render(slots):
    groups = []
    for k, v in enumerate(slots):
        text = ("%x" % (v or k)).encode()
        groups.append(base64.b64encode(sha3(text, 3)).decode())
    return "-".join(groups)


def line_for(first, second, macs):
    """The line of a host whose identity files hold first and second and whose
    interface records carry the hardware addresses macs, in list order."""
    slots = [identity_value(identity_text(first, second)), 0] + [mac_value(m) for m in macs[:8]]
    slots += [0] * (10 - len(slots))
    return render(slots)


def _left_encode(x):
    b = x.to_bytes(max(1, (x.bit_length() + 7) // 8), "big")
    return bytes([len(b)]) + b


def _right_encode(x):
    b = x.to_bytes(max(1, (x.bit_length() + 7) // 8), "big")
    return b + bytes([len(b)])


def _encode_string(s):
    return _left_encode(8 * len(s)) + s


def _bytepad(x, w):
    z = _left_encode(w) + x
    return z + b"\x00" * (-len(z) % w)


def cshake(security, data, out_len, name=b"", custom=b""):
    """cSHAKE128 or cSHAKE256 (NIST SP 800-185), out_len bytes."""
    rate = 168 if security == 128 else 136
    if not name and not custom:
        return _sponge(rate, data, 0x1F, out_len)
    return _sponge(rate, _bytepad(_encode_string(name) + _encode_string(custom), rate) + data, 0x04, out_len)


def kmac(security, key, data, out_len, custom=b""):
    """KMAC128 or KMAC256 (NIST SP 800-185), out_len bytes."""
    rate = 168 if security == 128 else 136
    return cshake(security, _bytepad(_encode_string(key), rate) + data + _right_encode(8 * out_len), out_len, b"KMAC", custom)


def app_key(app_id):
    """An app ID of 32 hexadecimal digits, alone or as a UUID with dashes,
    in either case, stands for its 16 bytes; any other ID for its bytes."""
    text = app_id.decode("latin-1")
    if re.fullmatch(r"[0-9A-Fa-f]{32}|[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}", text):
        return bytes.fromhex(text.replace("-", ""))
    return app_id


def app_group(app_id, data, custom):
    return base64.b64encode(kmac(256, app_key(app_id), data, 3, custom)).decode()


def app_line_for(app_id, first, second, macs):
    """The app-specific line of the host line_for describes: the identity
    text and the empty volume keyed as group 0 and 1, each slotted record's
    six address bytes keyed alike in every slot, and an empty slot keyed as
    its own group."""
    text = identity_text(first, second).split(b"\0")[0]
    groups = [app_group(app_id, text, b"app-specific group 0"), app_group(app_id, b"", b"app-specific group 1")]
    for m in macs[:8]:
        groups.append(app_group(app_id, bytes(int(p, 16) for p in m.split(":")), b"app-specific adapter"))
    for k in range(len(groups), 10):
        groups.append(app_group(app_id, b"", b"app-specific group %d" % k))
    return "-".join(groups)


def empty_groups(app_id=None):
    """The groups that stand for no source on lines of a kind: each slot's
    group when nothing fills it, and on app lines the all-zero address's."""
    if app_id is None:
        return [group("%x" % k) for k in range(10)]
    return [app_group(app_id, b"", b"app-specific group %d" % k) for k in range(10)] + \
        [app_group(app_id, bytes(6), b"app-specific adapter")]


def pieces(line, empties):
    """The evidence of a line as (identity group or None, [distinct adapter
    groups]): group 0 unless it is the empty identity's, and each adapter
    group that is no empty text."""
    g = line.split("-")
    ident = g[0] if g[0] != empties[0] else None
    adapters = []
    for text in g[2:]:
        if text not in empties and text not in adapters:
            adapters.append(text)
    return ident, adapters


def hexadecimal_sum_chances():
    """The chance of each 16-bit value as the sum of a random machine
    identity file: 32 digits drawn from "0123456789abcdef" and a line feed,
    each digit at an even place adding its byte, at an odd place its byte
    times 256, modulo 65536 (identity_value())."""
    digits = b"0123456789abcdef"
    half = {0: 1.0}
    for _ in range(16):
        nxt = {}
        for total, p in half.items():
            for d in digits:
                nxt[total + d] = nxt.get(total + d, 0.0) + p / 16
        half = nxt
    out = [0.0] * 65536
    for even, pe in half.items():
        for odd, po in half.items():
            out[(even + 256 * odd) % 65536] += pe * po
    return out


def plain_priors(groups):
    """{group text: (identity prior, adapter prior)} of plain lines, from
    groups, the group of each 16-bit value: a text's prior is the sum over
    the values that give it, an identity value's chance as a random machine
    identity file gives it but never below a uniform value's, an adapter
    value's uniform."""
    u = 2.0 ** -16
    sums = hexadecimal_sum_chances()
    out = {}
    for v, g in enumerate(groups):
        i, a = out.get(g, (0.0, 0.0))
        out[g] = (i + max(sums[v], u), a + u)
    return out


class Scale:
    """A store the chance is weighed in: its lines, identity pieces (the
    lines with one) and adapter pieces."""

    def __init__(self, lines, identities, adapters):
        self.lines, self.identities, self.adapters = float(lines), float(identities), float(adapters)

    def expected(self, kind, prior):
        """The holders chance gives a piece of kind "i" or "a"."""
        return (self.identities if kind == "i" else self.adapters) * prior


def expected_sharers(scale, pieces, others):
    """How many unrelated stored lines hold every piece of pieces, a list of
    (kind, prior): one line holds an identity with the chance prior times
    the share of lines with one, each adapter prior times the adapters a
    line has on average (k adapters: that mean to the power k); when a
    piece is held by others[j] lines, a family's, a line of two pieces or
    more may be one of them, and the rest is weighed among those lines."""
    if not pieces or scale.lines <= 0:
        return 0.0
    share = min(1.0, scale.identities / scale.lines)
    mean = scale.adapters / scale.lines

    def per_line(skip):
        p = 1.0
        for j, (kind, prior) in enumerate(pieces):
            if j != skip:
                p *= prior * (share if kind == "i" else mean)
        return min(1.0, p)
    lam = scale.lines * per_line(None)
    if len(pieces) >= 2:
        for j, f in enumerate(others):
            if f > 0:
                lam = max(lam, f * per_line(j))
    return lam


def family_others(scale, kind, prior, others, bound=0.01):
    """others, the stored lines that hold a piece besides those weighed,
    when chance gives that piece so many only at a chance below bound over
    the store's lines (a family's piece, a golden image's identity); else
    0."""
    if others <= 0:
        return 0
    return others if poisson_at_least(scale.expected(kind, prior), others) < bound / max(scale.lines, 1) else 0


def tail_at_most(lam, chance):
    """The largest P(X >= f), f >= 1, that is at most chance, for X of a
    Poisson law of mean lam."""
    import math
    if lam <= 0 or chance <= 0:
        return 0.0
    if -math.expm1(-lam) <= chance:
        return -math.expm1(-lam)
    # The smallest f whose tail is at most chance, by halving [lo, hi):
    # P(X >= lo) > chance >= P(X >= hi).
    lo, hi = 1, int(lam + 50 * math.sqrt(lam) + 60)
    while poisson_at_least(lam, hi) > chance:
        lo, hi = hi, hi * 2
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if poisson_at_least(lam, mid) > chance:
            lo = mid
        else:
            hi = mid
    return poisson_at_least(lam, hi)


def one_chance(lambdas, chance):
    """How often a host never stored is given an outcome at least as strong
    as a family of this chance, through any set of its pieces (lambdas: the
    expected sharers of each non-empty set)."""
    if chance >= 1:
        return 1.0
    return min(1.0, sum(tail_at_most(lam, chance) for lam in lambdas))


def poisson_at_least(lam, k):
    """P(X >= k) for X of a Poisson law of mean lam."""
    import math
    if k <= 0:
        return 1.0
    if lam == 0:
        return 0.0
    if k == 1:
        return -math.expm1(-lam)

    def term(i):
        return math.exp(-lam + i * math.log(lam) - math.lgamma(i + 1))
    if k > lam:
        total, i = 0.0, k
        while True:
            t = term(i)
            total += t
            if t == 0 or t < total * 1e-18:
                return min(total, 1.0)
            i += 1
    # The terms below k from where they start to count.
    return max(0.0, 1.0 - math.fsum(term(i) for i in range(max(0, int(lam - 40 * math.sqrt(lam) - 40)), k)))


def _self_check():
    for msg in (b"", b"abc", b"a" * 135, b"a" * 136, b"a" * 300):
        assert sha3(msg, 32) == hashlib.sha3_256(msg).digest()
        assert sha3(msg, 64) == hashlib.sha3_512(msg).digest()
    assert sha3(b"abc", 3).hex() == "c35c90"
    assert sha3(b"", 3).hex() == "0755f1"
    for msg in (b"", b"abc", b"a" * 168, b"a" * 300):
        assert cshake(128, msg, 200) == hashlib.shake_128(msg).digest(200)
        assert cshake(256, msg, 200) == hashlib.shake_256(msg).digest(200)
    # The first KMAC128 sample of SP 800-185.
    assert kmac(128, bytes(range(0x40, 0x60)), bytes(range(4)), 32).hex().startswith("e5780b0d3ea6f7d3")


_self_check()


def pattern_bytes(n):
    """Byte i is (131 i + 7) mod 256."""
    return bytes((131 * i + 7) & 0xFF for i in range(n))


def group(text):
    """The group of a slot text, such as "6e5a" or "0"."""
    return base64.b64encode(sha3(text.encode(), 3)).decode()


if __name__ == "__main__":
    # Prints the expected values for a test's table:
    #   reference.py group HEX...      the group of each slot text
    #   reference.py sha3 LEN TEXT...  the digest of each text, LEN bytes long
    #   reference.py line FIRST-HEX MAC...    the line of a host
    #   reference.py serve                    reads commands as above, one a
    #                                         line, and answers each on one line
    #   reference.py app ID FIRST-HEX MAC...  the app-specific line of a host
    #   (serve only) digest LEN HEX    the digest of the bytes, LEN bytes long, in Base64
    #   reference.py sha3-table        for each digest length 1 to 99, the
    #                                  digest of pattern_bytes(2 * rate + length % 9)
    import sys

    def answer(argv):
        argv = [a if a != "-" else "" for a in argv]  # "-": an empty identity text
        if argv[0] == "line":
            return line_for(bytes.fromhex(argv[1]), b"", argv[2:])
        if argv[0] == "app":
            return app_line_for(argv[1].encode(), bytes.fromhex(argv[2]), b"", argv[3:])
        if argv[0] == "digest":
            return base64.b64encode(sha3(bytes.fromhex(argv[2]), int(argv[1]))).decode()
        return "unknown command " + " ".join(argv)

    if sys.argv[1:] == ["serve"]:
        for request in sys.stdin:
            print(answer(request.split()), flush=True)
    elif len(sys.argv) > 2 and sys.argv[1] == "group":
        for t in sys.argv[2:]:
            print(t, group(t))
    elif len(sys.argv) > 3 and sys.argv[1] == "sha3":
        for t in sys.argv[3:]:
            print(repr(t), sha3(t.encode(), int(sys.argv[2])).hex())
    elif len(sys.argv) > 2 and sys.argv[1] in ("line", "app"):
        print(answer(sys.argv[1:]))
    elif sys.argv[1:] == ["sha3-table"]:
        for d in range(1, 100):
            print(d, sha3(pattern_bytes(2 * (200 - 2 * d) + d % 9), d).hex())
    else:
        sys.exit(__doc__)
