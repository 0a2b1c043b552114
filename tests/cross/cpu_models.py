"""The unit tests under qemu-user emulating x86-64 CPUs that this machine is
not: on each, the permutation and the codec must take the path its
features allow (the last one it runs), and every known answer, digest and
line must come out through it as the tests expect them.

usage: python3 cpu_models.py UNIT_TESTS [QEMU]"""
import json
import os
import subprocess
import sys
import tempfile

# CPU model: the permutation's path and the codec's that it must take.
MODELS = [
    ("EPYC-Milan-v1", "bmi2", "avx2"),   # AMD Zen 3: AVX2, BMI1 and BMI2, no AVX-512
    ("Haswell-v1", "bmi2", "avx2"),      # Intel client cores of that kind
    ("Nehalem-v1", "portable", "sse2"),  # no AVX, no BMI
]
TESTS = "-CpuPaths.*"  # all but CpuPaths, which holds the CPU to the host kernel's flags


def run(unit_tests, qemu, model):
    """Each test's result ("COMPLETED" or "SKIPPED") by full name."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tests.json")
        tests = subprocess.run([qemu, "-cpu", model, unit_tests, "--gtest_filter=" + TESTS, "--gtest_output=json:" + out],
                               capture_output=True, text=True, timeout=600)
        if tests.returncode != 0:
            sys.exit("%s: the tests failed (status %d)\n%s" % (model, tests.returncode, tests.stdout[-4000:]))
        with open(out) as f:
            report = json.load(f)
    return {s["name"] + "." + t["name"]: t["result"] for s in report["testsuites"] for t in s["testsuite"]}


def path_taken(results, prefix):
    """The last path whose test ran rather than being skipped: the chosen one,
    since TheChosenPathIsTheLastThisCpuRuns passed."""
    ran = [name[len(prefix):] for name, result in results.items() if name.startswith(prefix) and result == "COMPLETED"]
    return ran[-1] if ran else None


def main(unit_tests, qemu="qemu-x86_64"):
    wrong = []
    for model, keccak, base64 in MODELS:
        results = run(unit_tests, qemu, model)
        for needed in ("KeccakPaths.TheChosenPathIsTheLastThisCpuRuns", "Base64Paths.TheChosenPathIsTheLastThisCpuRuns"):
            if results.get(needed) != "COMPLETED":
                wrong.append("%s: %s did not run" % (model, needed))
        for suite in ("Sha3.", "Sha3Encrypt.", "MachineIdObject."):  # the sponge, the 3-byte digests, the lines
            if not any(name.startswith(suite) and result == "COMPLETED" for name, result in results.items()):
                wrong.append("%s: no %s test ran" % (model, suite[:-1]))
        took = (path_taken(results, "EveryPath/KeccakPaths.PermutesAsThePortableCode/"),
                path_taken(results, "EveryPath/Base64Paths.EncodesEveryWholeGroupAsTheStandardDoes/"))
        print("%-15s permutation %-9s codec %-6s %d tests, %d skipped" %
              (model, took[0], took[1], len(results), sum(r == "SKIPPED" for r in results.values())), flush=True)
        if took != (keccak, base64):
            wrong.append("%s took %s and %s, not %s and %s" % (model, took[0], took[1], keccak, base64))
    if wrong:
        sys.exit("\n".join(wrong))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(*sys.argv[1:3])
