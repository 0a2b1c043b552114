"""Every include of the sources runs down the parts' order, never up or
across: a part includes its own headers, the installed headers of its own
part or of a part below it, and the internal headers of the parts below
it. The build's include folders hold the internal headers to this; this
check holds the installed ones too, which every part's include path sees,
and the bindings, whose folders are their own.

usage: part_order.py PROJECT_DIR   (status 1 and each include that breaks
the order on standard error)"""
import os
import re
import sys

# Each part and the parts it stands on (what they stand on, too).
STANDS_ON = {
    "cpu": [],
    "sha3": ["cpu"],
    "base64": ["cpu"],
    "io": [],
    "host": ["sha3", "base64", "io"],
    "line": ["host"],
    "match": ["line"],
    "store": ["match", "io"],
    "capi": ["store"],
    "views": ["store"],
    "environment": ["views"],
    "cli": ["environment"],
    "programs": ["cli", "capi"],
    "bindings/sql": ["views", "capi"],
    "bindings/node": ["environment", "capi"],
}

# The part of each installed header.
INSTALLED = {
    "sha3.h": "sha3", "Base64.h": "base64",
    "source_failure.h": "host", "line_shape.h": "host", "machineid.h": "host", "app_specific.h": "host",
    "line_evidence.h": "line", "line_compare.h": "line",
    "line_match.h": "match", "line_reconcile.h": "match",
    "store_row.h": "store", "store_file.h": "store", "store_enrolment.h": "store",
    "machineid_c.h": "capi",
}
# Made by the build, for every part.
GENERATED = {"machineid_version.h"}


def below(part):
    seen, todo = set(), list(STANDS_ON[part])
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.add(p)
            todo.extend(STANDS_ON[p])
    return seen


def part_of(relative):
    for part in sorted(STANDS_ON, key=len, reverse=True):
        folder = part if part.startswith("bindings/") else "src/" + part
        if relative == folder or relative.startswith(folder + "/"):
            return part
    return None


def main(project):
    headers = {}  # an internal header's name: its part
    sources = []
    for top in ("src", "bindings"):
        for folder, _, files in os.walk(os.path.join(project, top)):
            for name in files:
                relative = os.path.relpath(os.path.join(folder, name), project)
                part = part_of(relative)
                if part is None or not re.search(r"\.(h|c|cpp|inc)$", name):
                    continue
                sources.append((relative, part))
                if not relative.startswith("src/include/"):
                    headers.setdefault(name, set()).add(part)
    problems = []
    for relative, part in sources:
        with open(os.path.join(project, relative), encoding="utf-8") as f:
            includes = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
        allowed = below(part) | {part}
        for inc in includes:
            name = os.path.basename(inc)
            if inc.startswith("machineid/") or relative.startswith("src/include/") and name in INSTALLED:
                owner = {INSTALLED.get(name)} if name in INSTALLED else set()
            elif name in GENERATED:
                continue
            else:
                owner = headers.get(name, set())
            if not owner:
                if part.startswith("bindings/sql") and relative.endswith(".c"):
                    continue  # the server's own headers
                problems.append(f"{relative}: includes {inc}, a header of no part")
            elif not owner & allowed:
                problems.append(f"{relative} ({part}): includes {inc}, of {', '.join(sorted(owner))}, which is not below it")
    for p in problems:
        print(p, file=sys.stderr)
    print(f"{len(sources)} files, {len(problems)} includes against the parts' order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
