# need_packages PACKAGE...: installs the Debian packages that are missing.
# As root it runs apt-get; otherwise it prints the one line to run (with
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
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
