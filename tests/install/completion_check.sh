#!/usr/bin/env bash
# The bash completion of getmachineid-inspect, run as bash runs it: what it
# offers after a few command lines.
# usage: completion_check.sh COMPLETION_FILE
set -uo pipefail
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "SKIP: no $framework (Debian package bash-completion)"; exit 77; }
status=0
offers() {  # offers EXPECTED LINE: what completing at the end of LINE offers
  local expected=$1 line=$2
  local got
  got=$(bash -c '
    . "$1"; . "$2"; line=$3
    # The words as readline splits them: at blanks, and around "=".
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    case $line in *" "|*=) COMP_WORDS+=("") ;; esac
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$line; COMP_POINT=${#line}
    compopt() { :; }  # only a real completion may set options
    _getmachineid_inspect getmachineid-inspect "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$framework" "$completion" "$line")
  if [ "$got" = "$expected" ]; then echo "ok: '$line' -> $got"; else echo "FAIL: '$line': got '$got', want '$expected'"; status=1; fi
}
completion=$1
offers "--json --json= " "getmachineid-inspect --js"
offers "--accept= --app-specific= " "getmachineid-inspect --a"
offers "pretty short " "getmachineid-inspect --json="
offers "short " "getmachineid-inspect --json=s"
offers "identity identity+1 identity+2 " "getmachineid-inspect --compare L --accept=i"
offers "--new-app-id " "getmachineid-inspect --n"
offers "--check --compare " "getmachineid-inspect --c"
offers "--match " "getmachineid-inspect --m"
offers "--accept= --app-specific= --check --compare --help --json --json= --known= --match --new-app-id --reconcile --root= --version -h " "getmachineid-inspect "
offers "virtual-interface virtual-machine " "getmachineid-inspect --check --known=virtual-"
offers "container-identity,virtual-machine " "getmachineid-inspect --check --known=container-identity,virtual-m"
offers "--reconcile " "getmachineid-inspect --rec"
exit $status
