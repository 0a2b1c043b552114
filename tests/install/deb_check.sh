#!/usr/bin/env bash
# Installs the Debian packages, runs both installed programs against the
# tool from the build tree, builds examples/ against the installed
# development package, runs the Python module's tests against the installed
# python3-machineid with Debian's Python, uses the SQLite and PostgreSQL
# extensions as installed, and removes the packages again;
# afterwards not one of their files is left. Needs root.
# usage: deb_check.sh DEB_DIR BUILD_DIR
set -euo pipefail
debs=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
packages=(getmachineid libmachineid1 libmachineid-dev python3-machineid libsqlite3-mod-machineid postgresql-15-machineid)
for p in "${packages[@]}"; do
  if dpkg -s "$p" >/dev/null 2>&1; then
    echo "$p is installed already; not touching it" >&2
    exit 1
  fi
done
files=$(mktemp)
trap 'dpkg -r "${packages[@]}" >/dev/null 2>&1 || true; rm -f "$files"' EXIT
for p in "${packages[@]}"; do
  dpkg-deb --contents "$debs/${p}_"*.deb | awk '{print substr($6, 2)}' >>"$files"
done
# As the README says to: every package but the debug symbols.
# shellcheck disable=SC2046
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $(ls "$debs"/*.deb | grep -v -- '-dbgsym_')

expected=$("$build/getmachineid")
installed=$(/usr/bin/getmachineid)
echo "installed: $installed"
echo "built:     $expected"
[ "$installed" = "$expected" ]
inspected=$(/usr/bin/getmachineid-inspect | sed -n 's/^line: //p')
echo "inspector: $inspected"
[ "$inspected" = "$expected" ]
/usr/bin/getmachineid-inspect --compare "$installed"
/usr/bin/getmachineid-inspect --version
man -w getmachineid >/dev/null
man -w getmachineid-inspect >/dev/null
# The README in every package's documentation folder, readable where the
# man pages point; the JSON Schemas with the inspector; the SQL schemas and
# queries with their extensions.
for p in "${packages[@]}"; do
  [ -f "/usr/share/doc/$p/README.md" ] || { echo "$p has no /usr/share/doc/$p/README.md" >&2; exit 1; }
done
man getmachineid 2>/dev/null | grep -q /usr/share/doc/getmachineid/README.md
dpkg -L getmachineid | grep -q '^/usr/share/machineid/schema/machineid-match.schema.json$'
for f in sqlite_schema.sql sqlite_match.sql sqlite_load.sql sqlite_reconcile.sql sqlite_enroll.sql; do
  [ -f "/usr/share/doc/libsqlite3-mod-machineid/examples/$f" ]
done
for f in postgresql_schema.sql postgresql_match.sql postgresql_load.sql postgresql_reconcile.sql postgresql_enroll.sql; do
  [ -f "/usr/share/doc/postgresql-15-machineid/examples/$f" ]
done
app=$("$build/getmachineid-inspect" --app-specific=com.example.licensing)
[ "$(/usr/bin/getmachineid-inspect --app-specific=com.example.licensing)" = "$app" ]
bash "$src/tests/install/build_examples.sh" "$expected" "$app"
# The Python module as installed, by soname, with Debian's Python.
(cd / && env -u PYTHONPATH -u LD_LIBRARY_PATH /usr/bin/python3 -m pytest -q -p no:cacheprovider "$src/bindings/python/tests")
/usr/bin/python3 -c 'import machineid, sys; print("python3-machineid:", machineid.__file__, machineid.line())'
# With its metadata, as importlib.metadata and pip read it.
[ "$(cd / && /usr/bin/python3 -c 'import importlib.metadata; print(importlib.metadata.version("machineid"))')" = \
  "$(cd / && /usr/bin/python3 -c 'import machineid; print(machineid.__version__)')" ]
# The README's examples that need an installation, as printed.
/usr/bin/python3 "$src/tests/install/doc_examples.py" installed "$src"
# The SQL extensions as installed, with Debian's sqlite3 and PostgreSQL.
/usr/bin/python3 "$src/tests/install/sql_packages_check.py" "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/sqlite3/mod_machineid" \
    /usr/bin/getmachineid-inspect

# The extension's regression suite against the installed package, on a
# throw-away server, as Debian's extension packages test theirs.
(cd "$src/bindings/sql/postgresql" && pg_virtualenv make installcheck PG_CONFIG=/usr/lib/postgresql/15/bin/pg_config) || {
  cat "$src/bindings/sql/postgresql/regression.diffs" >&2 2>/dev/null; exit 1; }

dpkg --purge "${packages[@]}"
trap 'rm -f "$files"' EXIT
for p in "${packages[@]}"; do
  ! dpkg -s "$p" >/dev/null 2>&1
done
# Every file of the packages is gone (directories shared with others stay).
left=$(while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done <"$files" || true)
if [ -n "$left" ]; then
  echo "left behind after removal:" >&2
  echo "$left" >&2
  exit 1
fi
echo "package check passed"
