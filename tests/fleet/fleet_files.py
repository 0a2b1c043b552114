"""A simulated fleet written to files, for front ends tested apart from
Python (the Node.js module): for each kind, plain lines and app lines of
APP_ID, a store to match against with its presented lines (build()), and
a store to reconcile (fleet()), rows labelled with their true host.

usage: fleet_files.py CACHE_DIR OUT_DIR
writes OUT_DIR/KIND-match-store.txt, KIND-presented.txt and
KIND-reconcile-store.txt for KIND plain and app, and app-id.txt."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chance_fleet as cf  # noqa: E402


def write(path, rows):
    with open(path, "w") as f:
        f.write("".join(row + "\n" for row in rows))


def main(cache, out):
    os.makedirs(out, exist_ok=True)
    for mode, seed in (("plain", 44), ("app", 45)):
        kind = cf.Kind(mode, cache)
        stored, presented = cf.build(kind, 3000, seed, new=40, changed=40, clones=15, reimages=15)
        write(os.path.join(out, mode + "-match-store.txt"), ["%s stored-%d" % (line, i) for i, line in enumerate(stored, start=1)])
        write(os.path.join(out, mode + "-presented.txt"), [line for _, line, _, _ in presented])
        rows, _, _ = cf.fleet(kind, 3000, seed)
        write(os.path.join(out, mode + "-reconcile-store.txt"), ["%s host-%d" % (line, host) for line, host, _ in rows])
    write(os.path.join(out, "app-id.txt"), [cf.APP_ID])
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
