#!/usr/bin/env bash
# The release is told alike everywhere: the version and date of the build's
# man pages (from CMake), the first entry of CHANGELOG.md and of
# debian/changelog, the Python module's __version__ and the Node.js
# package's version.
# usage: release_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
fail=0
say() { echo "$*" >&2; fail=1; }
for page in getmachineid getmachineid-inspect; do
  read -r version date < <(sed -n 's/^\.TH [^ ]* 1 \([0-9-]*\) "getmachineid \([0-9.]*\)".*/\2 \1/p' "$build/$page.1")
  [ -n "${version:-}" ] || say "$page.1: no .TH line with a version and a date"
  if [ -z "${first_version:-}" ]; then first_version=$version first_date=$date; fi
  [ "$version $date" = "$first_version $first_date" ] || say "$page.1: $version $date, but getmachineid.1: $first_version $first_date"
done
changelog=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$src/CHANGELOG.md" | head -n 1)
[ "$changelog" = "$first_version $first_date" ] || say "CHANGELOG.md's first entry is '$changelog', the man pages' $first_version $first_date"
deb_version=$(sed -n '1s/^getmachineid (\([0-9.]*\)-[0-9]*).*/\1/p' "$src/debian/changelog")
deb_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$src/debian/changelog" | head -n 1)" +%F)
[ "$deb_version $deb_date" = "$first_version $first_date" ] || say "debian/changelog's first entry is $deb_version of $deb_date"
py=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$src/bindings/python/machineid/__init__.py")
[ "$py" = "$first_version" ] || say "the Python module's __version__ is $py"
node=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$src/bindings/node/package.json")
[ "$node" = "$first_version" ] || say "the Node.js package's version is $node"
[ "$fail" = 0 ] && echo "release $first_version of $first_date, told alike"
exit "$fail"
