"""Writes src/match/plain_texts.inc: the plain group of each of the
65,536 slot values, as a sorted table of text << 16 | value, each group's
three digest bytes as the text. The digests are the independent model's
(tests/model/reference.py); the library's test of its priors holds the table
to the library's own digest of every value.

usage: plain_texts.py OUTPUT"""
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "model"))
import reference  # noqa: E402


def digests(lo_hi):
    return [int.from_bytes(reference.sha3(("%x" % v).encode(), 3), "big") << 16 | v for v in range(*lo_hi)]


def main(out):
    parts = [(lo, min(lo + 4096, 65536)) for lo in range(0, 65536, 4096)]
    with multiprocessing.Pool() as pool:
        rows = sorted(r for chunk in pool.map(digests, parts) for r in chunk)
    with open(out, "w") as f:
        f.write("// The plain group of every 16-bit slot value, sorted: its three digest\n"
                "// bytes << 16 | the value. Written by scripts/plain_texts.py from the\n"
                "// independent model's digest; the priors' test holds it to the library's.\n")
        for at in range(0, len(rows), 6):
            f.write(" ".join("0x%010x," % r for r in rows[at:at + 6]) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
