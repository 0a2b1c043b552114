#!/usr/bin/env bash
# Installs the Debian packages, runs both installed programs against the
# tool from the build tree, builds examples/ against the installed
# development package, and removes the packages again; afterwards not one
# of their files is left. Needs root.
# usage: deb_check.sh DEB_DIR BUILD_DIR
set -euo pipefail
debs=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
packages=(getmachineid libmachineid1 libmachineid-dev)
for p in "${packages[@]}"; do
  if dpkg -s "$p" >/dev/null 2>&1; then
    echo "$p is installed already; not touching it" >&2
    exit 1
  fi
done
files=$(mktemp)
trap 'dpkg -r "${packages[@]}" >/dev/null 2>&1 || true; rm -f "$files"' EXIT
for p in "${packages[@]}"; do
  dpkg-deb --contents "$debs/${p}_"*_amd64.deb | awk '{print substr($6, 2)}' >>"$files"
done
dpkg -i "$debs/getmachineid_"*_amd64.deb "$debs/libmachineid1_"*_amd64.deb "$debs/libmachineid-dev_"*_amd64.deb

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
app=$("$build/getmachineid-inspect" --app-specific=com.example.licensing)
[ "$(/usr/bin/getmachineid-inspect --app-specific=com.example.licensing)" = "$app" ]
bash "$(dirname "$0")/build_examples.sh" "$expected" "$app"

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
