"""Every example of the README and the man pages, run as printed.

  doc_examples.py run SRC BUILD    the man pages' examples and the README's
                                   "example" blocks, with the built programs
                                   first on PATH and the Python module from
                                   the source tree; transcripts ("$ command"
                                   and its output) must print just that
  doc_examples.py installed SRC    the README's "example: installed" blocks,
                                   against the installed Debian packages

A README block is the fenced block (or indented transcript) after an HTML
comment "<!-- example -->", "<!-- example: transcript -->" or
"<!-- example: installed -->". Each block runs in a folder of its own, with
a file stored-id holding this host's line, as the examples assume; a block
fails when it writes to standard error or exits with 2 or more."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import json_views as views  # noqa: E402


def readme_blocks(src, kind):
    text = open(os.path.join(src, "README.md")).read()
    blocks = []
    for m in re.finditer(r"<!-- example(?:: (\w+))? -->\n", text):
        if (m.group(1) or "run") != kind:
            continue
        rest = text[m.end():]
        if rest.startswith("```"):
            lang = rest[3:rest.index("\n")]
            body = rest[rest.index("\n") + 1:rest.index("\n```")]
            blocks.append((lang, body + "\n"))
        else:  # an indented transcript, up to the first line not indented
            lines = []
            for line in rest.splitlines():
                if not line.startswith("    "):
                    break
                lines.append(line[4:])
            blocks.append(("transcript", "\n".join(lines) + "\n"))
    return blocks


def man_blocks(src):
    blocks = []
    for page in ("getmachineid.1.in", "getmachineid-inspect.1.in"):
        text = open(os.path.join(src, "doc", page)).read()
        text = text[text.index(".SH EXAMPLES"):]  # the section of examples; the rest shows output
        text = text[:text.index(".SH", 4)]
        for body in re.findall(r"\.EX\n(.*?)\.EE\n", text, re.S):
            body = body.replace("\\-", "-").replace("\\e", "\\").replace("\\(lq", '"').replace("\\(rq", '"')
            blocks.append((page, body))
    return blocks


def run_block(lang, body, env, cwd):
    if lang == "python":
        cmd = [env.get("PYTHON", "/usr/bin/python3"), "-c", body]
    else:
        cmd = ["bash", "-c", body]
    return subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd, timeout=600)


def version_statements(src):
    """What the README says of the headers' version against the project's:
    [what is wrong]."""
    version = re.search(r"project\(machineid VERSION (\d+)\.(\d+)\.(\d+)", open(os.path.join(src, "CMakeLists.txt")).read()).groups()
    text = " ".join(open(os.path.join(src, "README.md")).read().split())
    said = re.search(r'`MACHINEID_VERSION` \("([^"]*)"\) and `MACHINEID_VERSION_NUMBER` \((\d+)', text)
    if not said:
        return ["the README does not give the headers' version"]
    number = str(int(version[0]) * 10000 + int(version[1]) * 100 + int(version[2]))
    return ["the README gives the version %s, %s; the project is %s, %s" % (said.group(1), said.group(2), ".".join(version), number)
            for _ in [0] if said.groups() != (".".join(version), number)]


def main(mode, src, build=None):
    src = os.path.abspath(src)
    env = dict(os.environ)
    failures = version_statements(src) if mode == "run" else []
    work = tempfile.mkdtemp(prefix="machineid-examples-")
    try:
        if mode == "run":
            build = os.path.abspath(build)
            env["PATH"] = build + os.pathsep + env["PATH"]
            env["PYTHONPATH"] = os.path.join(src, "bindings", "python")
            env["LD_LIBRARY_PATH"] = build
            host = subprocess.run([os.path.join(build, "getmachineid")], capture_output=True, text=True).stdout.strip()
            blocks = man_blocks(src) + readme_blocks(src, "run") + readme_blocks(src, "transcript")
            os.symlink(os.path.join(src, "examples"), os.path.join(work, "examples"))
        else:
            host = subprocess.run(["getmachineid"], capture_output=True, text=True).stdout.strip()
            blocks = readme_blocks(src, "installed")
            os.symlink(os.path.join(src, "examples"), os.path.join(work, "examples"))
        with open(os.path.join(work, "stored-id"), "w") as f:
            f.write(host + "\n")
        with open(os.path.join(work, "stored-lines.txt"), "w") as f:
            f.write("# the fleet\n%s this-host\n" % host)
        # What the man pages' examples take from their caller.
        env.update({"old": host, "new": host, "presented": host})
        for lang, body in blocks:
            if lang == "transcript":
                command, _, expected = body.partition("\n")
                while command.endswith("\\"):
                    more, _, expected = expected.partition("\n")
                    command = command[:-1] + " " + more.strip()
                result = run_block("sh", command[2:], env, work)
                if result.stdout != expected or result.stderr:
                    failures.append("transcript %r printed:\n%s%s" % (command, result.stdout, result.stderr))
                print("ran (transcript): %s" % command)
                continue
            if "--check" in body:
                # Every status of --check, from a stand-in that gives it:
                # each must reach its branch of the example.
                stub = os.path.join(work, "stub")
                os.makedirs(stub, exist_ok=True)
                for status, expected in ((0, ""), (1, "machine ID may change: no-carrier: x\n"),
                                         (3, "machine ID identifies nothing on this host\n")):
                    with open(os.path.join(stub, "getmachineid-inspect"), "w") as f:
                        f.write("#!/bin/sh\necho 'no-carrier: x'\nexit %d\n" % status)
                    os.chmod(os.path.join(stub, "getmachineid-inspect"), 0o755)
                    result = run_block(lang, body, dict(env, PATH=stub + os.pathsep + env["PATH"]), work)
                    if (result.stdout, result.stderr) != (expected, ""):
                        failures.append("the --check example on status %d printed %r %r" % (status, result.stdout, result.stderr))
            result = run_block(lang, body, env, work)
            if result.returncode >= 2 or result.stderr:
                failures.append("example (%s) failed with %d:\n%s\n%s%s" % (lang, result.returncode, body, result.stdout, result.stderr))
            elif "--json=short" in body:
                view = "match" if "--match" in body else "enroll" if "--enroll" in body else "compare"
                # The view of the block's last command, one object a line.
                views.parsed(view, result.stdout.splitlines()[-1])
            print("ran (%s): %s" % (lang, body.strip().splitlines()[0]))
        if not blocks:
            failures.append("no example found")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:4]))
