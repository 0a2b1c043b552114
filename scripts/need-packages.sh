# need_packages PACKAGE...: installs the Debian packages that are missing.
# As root it runs apt-get, which waits for a package lock held by another
# apt-get for a bounded time; otherwise it prints the one line to run (with
# sudo where there is sudo) and fails.
need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them with" >&2
    if command -v sudo >/dev/null 2>&1; then
      echo "  sudo apt-get install ${missing[*]}" >&2
    else
      echo "  apt-get install ${missing[*]}    (as root)" >&2
    fi
    return 1
  fi
  echo "== Installing ${missing[*]}"
  apt_get update -q
  DEBIAN_FRONTEND=noninteractive apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt_get ARG...: apt-get, waiting up to MACHINEID_LOCK_WAIT seconds (600 by
# default) for the package lock that another apt-get or dpkg holds, rather
# than failing at once.
apt_get() {
  local wait=${MACHINEID_LOCK_WAIT:-600}
  echo "   (apt-get waits up to $wait s for the package lock if another apt-get or dpkg holds it)"
  apt-get -o DPkg::Lock::Timeout="$wait" "$@"
}
