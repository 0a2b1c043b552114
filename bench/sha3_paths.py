"""The sponge through every permutation path this CPU runs, beside
OpenSSL's in the same run of codec_bench: SHA3-256 and SHAKE256 at 1 KiB
and 64 KiB and the line's short digest (3 bytes in), the median of five
repetitions each, ours and OpenSSL's interleaved so that a busy spell of a
shared machine falls on both, and the ratio of OpenSSL's time to ours.
Figures only.

usage: python3 sha3_paths.py BUILD_DIR [REPETITIONS]"""
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def paths_here(bench):
    """The paths this CPU runs, from the permutation benchmarks' labels."""
    run = subprocess.run([bench, "--benchmark_filter=^Permutation/", "--benchmark_min_time=0.01", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    return [b["name"].split("/")[1] for b in json.loads(run.stdout)["benchmarks"] if not b.get("error_occurred")]


def medians(bench, path, repetitions):
    env = dict(os.environ, MACHINEID_KECCAK_PATH=path)
    run = subprocess.run([bench, "--benchmark_filter=^(Sha3_256|Shake256)_(Ours|OpenSSL)/(3|1024|65536)$",
                          "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True, env=env)
    times, labels = {}, {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            times.setdefault(b["run_name"], []).append(b["real_time"])
            labels[b["run_name"]] = b.get("label", "")
    return {name: (statistics.median(t), labels[name]) for name, t in times.items()}


def main(build, repetitions=5):
    bench = os.path.join(build, "bench", "codec_bench")
    print("%-10s %-10s %8s %14s %14s %8s" % ("path", "function", "bytes", "ours ns", "OpenSSL ns", "ratio"))
    for path in paths_here(bench):
        m = medians(bench, path, int(repetitions))
        for function in ("Sha3_256", "Shake256"):
            for size in ("3", "1024", "65536"):
                ours, label = m["%s_Ours/%s" % (function, size)]
                theirs, _ = m["%s_OpenSSL/%s" % (function, size)]
                assert label == path, (label, path)
                print("%-10s %-10s %8s %14.0f %14.0f %8.2f" % (path, function, size, ours, theirs, theirs / ours), flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:3])
