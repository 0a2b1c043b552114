"""One line matched over a store file by each inspector given, side by
side in one run: the median wall time of 7 whole processes each, and the
peak memory (GNU time's maximum resident set).

usage: single_match.py STORE LINES NAME=INSPECTOR [NAME=INSPECTOR ...]
(the first line of the file LINES is matched)"""
import statistics
import subprocess
import sys
import time


def main(store, lines, *engines):
    if not engines:
        sys.exit(__doc__)
    with open(lines) as f:
        line = f.readline().split()[0]
    engines = [e.split("=", 1) for e in engines]
    times = {name: [] for name, _ in engines}
    memory = {}
    for _ in range(7):
        for name, inspector in engines:
            start = time.perf_counter()
            run = subprocess.run(["/usr/bin/time", "-f", "%M", inspector, "--match", line, store], capture_output=True, text=True)
            times[name].append(time.perf_counter() - start)
            if run.returncode not in (0, 1, 3):
                sys.exit("%s failed: %s" % (name, run.stderr))
            memory[name] = int(run.stderr.strip().splitlines()[-1])
    print("| `--match LINE STORE` | time | peak memory |")
    print("|---|---|---|")
    for name, _ in engines:
        print("| %s | %.3f s | %.1f MiB |" % (name, statistics.median(times[name]), memory[name] / 1024))


if __name__ == "__main__":
    main(*sys.argv[1:])
