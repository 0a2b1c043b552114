#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, checks that the installed
# tool prints the same line as the one in the build tree, and removes the
# package again. Needs root.
# usage: deb_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/getmachineid_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
if dpkg -s getmachineid >/dev/null 2>&1; then
  echo "getmachineid is installed already; not touching it" >&2
  exit 1
fi
trap 'dpkg -r getmachineid >/dev/null' EXIT
dpkg -i "$deb"
installed=$(/usr/bin/getmachineid)
expected=$("$build/getmachineid")
echo "installed: $installed"
echo "built:     $expected"
[ "$installed" = "$expected" ]
inspected=$(/usr/bin/getmachineid-inspect | sed -n 's/^line: //p')
echo "inspector: $inspected"
[ "$inspected" = "$expected" ]
/usr/bin/getmachineid-inspect --compare "$installed"
man -w getmachineid >/dev/null
man -w getmachineid-inspect >/dev/null
dpkg -r getmachineid
trap - EXIT
! dpkg -s getmachineid >/dev/null 2>&1
echo "package check passed"
