#!/usr/bin/env python3
"""Times whole runs of the tool and of `cat /etc/machine-id`, alternating the
two, and prints the median wall time of each and their ratio.

usage: tool_vs_cat.py PATH-TO-TOOL [RUNS]"""

import os
import shutil
import statistics
import sys
import time


def run_once(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter_ns() - start
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % argv[0])
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = [os.path.abspath(sys.argv[1])]
    cat = [shutil.which("cat"), "/etc/machine-id"]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    for _ in range(50):  # warm the page cache and the process paths
        run_once(tool)
        run_once(cat)
    tool_times, cat_times = [], []
    for i in range(runs):
        pair = (tool, cat) if i % 2 == 0 else (cat, tool)
        for argv in pair:
            (tool_times if argv is tool else cat_times).append(run_once(argv))
    t, c = statistics.median(tool_times), statistics.median(cat_times)
    print("runs each: %d" % runs)
    print("tool median: %.1f us" % (t / 1000))
    print("cat  median: %.1f us" % (c / 1000))
    print("ratio tool/cat: %.3f" % (t / c))


if __name__ == "__main__":
    main()
