#!/usr/bin/env bash
# Builds the Debian packages from the committed tree, the way Debian builds
# them (dpkg-buildpackage with debhelper), checks that the package version is
# the project's, and reviews every package with lintian: any error or
# warning fails. The Debian packages the chain needs are installed when
# missing (as root; otherwise it names them and fails).
# usage: packaging/build-debs.sh OUT_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
. "$src/scripts/need-packages.sh"
need_packages dpkg-dev debhelper fakeroot lintian cmake g++ dh-python python3 libsqlite3-dev postgresql-server-dev-15

project=$(sed -n 's/^project(machineid VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
upstream=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version | sed 's/-[^-]*$//')
if [ -z "$project" ] || [ "$project" != "$upstream" ]; then
  echo "build-debs: debian/changelog has $upstream, CMakeLists.txt has ${project:-no version}" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/getmachineid-$project"
# The committed tree, plus uncommitted changes when run from a work tree.
(cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --ignore-failed-read) |
  tar -xf - -C "$work/getmachineid-$project"
(cd "$work/getmachineid-$project" && dpkg-buildpackage -us -uc -b)
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\|Section\|Multi-Arch\):/  \1:/p'
  dpkg-deb --contents "$deb" | awk '{print "  " $6 ($1 ~ /^l/ ? " " $7 " " $8 : "")}'
done
echo "== lintian"
lintian --fail-on error,warning --display-info "$out"/*.changes
echo "lintian: no error, no warning"
