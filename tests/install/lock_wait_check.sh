#!/usr/bin/env bash
# The scripts' apt-get waits for the package lock that another process
# holds, and says why it waits, instead of failing at once: a process holds
# dpkg's lock for 4 seconds while apt_get installs a package that is there.
# Needs root; reports 77 (skipped) without it outside CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  [ -z "${CI:-}" ] || { echo "CI runs this as root" >&2; exit 1; }
  echo "skipped: holding dpkg's lock needs root"; exit 77
fi
. "$here/../../scripts/need-packages.sh"
lock=/var/lib/dpkg/lock-frontend
python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(4)
' "$lock" > "${TMPDIR:-/tmp}/lock-held.$$" &
holder=$!
until grep -q held "${TMPDIR:-/tmp}/lock-held.$$" 2>/dev/null; do sleep 0.1; done
start=$(date +%s)
out=$(MACHINEID_LOCK_WAIT=60 apt_get install -y -q --no-install-recommends bash 2>&1) || { echo "$out"; echo "apt_get failed while the lock was held" >&2; exit 1; }
took=$(( $(date +%s) - start ))
wait "$holder"
rm -f "${TMPDIR:-/tmp}/lock-held.$$"
grep -q "waits up to 60 s for the package lock" <<<"$out" || { echo "$out"; echo "apt_get did not say why it waits" >&2; exit 1; }
[ "$took" -ge 3 ] || { echo "$out"; echo "apt_get went on in $took s while the lock was held" >&2; exit 1; }
echo "apt_get waited $took s for the lock, and said why"
