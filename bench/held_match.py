"""A held machineid.Store of the Python module, for the many-line match
figures of bench/engine_versions.py: the stored file read once, then every
presented line matched one call each, as a server that holds the store
asks. Prints the median and the mean of a call in microseconds, and the
median of a call whose candidates are all read as well.

usage: held_match.py PACKAGE_PARENT STORED_FILE PRESENTED_FILE
(PACKAGE_PARENT holds the machineid package; the library is found as the
package finds it, through LD_LIBRARY_PATH for a build)"""
import statistics
import sys
import time


def main(parent, stored, presented):
    sys.path.insert(0, parent)
    import machineid
    start = time.perf_counter()
    store = machineid.Store(stored)
    loaded = time.perf_counter() - start
    with open(presented) as f:
        lines = [row.split()[0] for row in f if row.strip()]
    times, read = [], []
    for line in lines:
        at = time.perf_counter()
        store.match(line)
        times.append(time.perf_counter() - at)
    for line in lines:
        at = time.perf_counter()
        for c in store.match(line).candidates:
            c.line
        read.append(time.perf_counter() - at)
    print("load %.2f s, median %.1f us, mean %.1f us, candidates read: median %.1f us" %
          (loaded, statistics.median(times) * 1e6, statistics.mean(times) * 1e6, statistics.median(read) * 1e6))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
