"""Every allocation of every mode failed in turn, once and from then on: each
run gives the host's true line (or report) with status 0, or no line with a
non-zero status and no signal, and never another line.

usage: alloc_test.py PRELOAD TOOL INSPECTOR C_LINES"""

import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(rb"(?:[A-Za-z0-9+/]{4}-){9}[A-Za-z0-9+/]{4}")
APP_ID = "com.example.licensing"


def run(cmd, fail=None, count_file=None):
    env = dict(os.environ)
    env["LD_PRELOAD"] = PRELOAD
    env.pop("MACHINEID_FAIL_ALLOC", None)
    if fail:
        env["MACHINEID_FAIL_ALLOC"] = fail
    if count_file:
        env["MACHINEID_ALLOC_COUNT"] = count_file
    return subprocess.run(cmd, capture_output=True, env=env, timeout=60)


def allocations(cmd):
    with tempfile.NamedTemporaryFile() as f:
        ok = run(cmd, count_file=f.name)
        if ok.returncode != 0:
            sys.exit("FAIL: %s without a failed allocation: status %d: %s" % (cmd, ok.returncode, ok.stderr.decode()))
        return ok, int(open(f.name).read())


def check(name, cmd, true_lines, failed_status, clean_stdout, before=None):
    """Returns what went wrong. before, when given, is a command whose
    allocations are not the code's own and are left alone."""
    ok, total = allocations(cmd)
    first = allocations(before)[1] + 1 if before else 1
    succeeded = failed = 0
    problems = []
    for n in range(first, total + 1):
        for fail in ("%d" % n, "%d+" % n):
            r = run(cmd, fail)
            what = "%s, allocation %s" % (name, fail)
            if r.returncode < 0:
                problems.append("%s: killed by signal %d: %s" % (what, -r.returncode, r.stderr.decode(errors="replace")[-300:]))
            elif r.returncode == 0:
                succeeded += 1
                if r.stdout != ok.stdout:
                    problems.append("%s: status 0 with other output:\n%s" % (what, r.stdout.decode(errors="replace")[:300]))
            else:
                failed += 1
                if r.returncode not in failed_status:
                    problems.append("%s: status %d" % (what, r.returncode))
                if clean_stdout and r.stdout:
                    problems.append("%s: output with status %d: %r" % (what, r.returncode, r.stdout[:200]))
                if not r.stderr and clean_stdout:
                    problems.append("%s: status %d and nothing said" % (what, r.returncode))
            for shown in LINE.findall(r.stdout):
                if shown not in true_lines:
                    problems.append("%s: shows a line that is not the host's: %s" % (what, shown.decode()))
            if name == "C interface" and r.returncode != 0:
                for said in r.stderr.decode().splitlines():
                    if not said.endswith(": 12"):
                        problems.append("%s: %s (not ENOMEM)" % (what, said))
    print("%-22s allocations %3d to %3d, %4d runs: %4d gave the true output, %4d no line and status %s"
          % (name, first, total, succeeded + failed, succeeded, failed, "/".join(map(str, sorted(failed_status)))))
    return problems


def main():
    global PRELOAD
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    PRELOAD, tool, inspector, c_lines = map(os.path.abspath, sys.argv[1:])
    line = subprocess.run([tool], capture_output=True, check=True).stdout.strip()
    app = subprocess.run([inspector, "--app-specific=" + APP_ID], capture_output=True, check=True).stdout.strip()
    modes = [
        ("tool", [tool], {1}, True),
        ("inspector", [inspector], {1}, False),
        ("inspector --json", [inspector, "--json"], {1}, False),
        ("inspector app line", [inspector, "--app-specific=" + APP_ID], {1}, True),
        ("inspector app --json", [inspector, "--json", "--app-specific=" + APP_ID], {1}, False),
        ("inspector --compare", [inspector, "--compare", line.decode()], {2}, True),
        # A C program's own run-time allocates before main, where the C++
        # run-time sets memory aside for exceptions; a process whose every
        # allocation fails from there on is past the library's help.
        ("C interface", [c_lines], {1}, False, [c_lines, "before-main"]),
    ]
    problems = []
    for name, cmd, status, clean, *before in modes:
        problems += check(name, cmd, {line, app}, status, clean, *before)
    for p in problems[:40]:
        print("FAIL: " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
