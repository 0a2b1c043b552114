#!/usr/bin/env bash
# Builds examples/ against an installed library and checks what each prints:
# the C++ program through find_package and through pkg-config, the C program
# through find_package and by hand with the link name, and the Python
# programs through ctypes. With no prefix, the system's own paths are used.
# usage: build_examples.sh EXPECTED_LINE EXPECTED_APP_LINE [PREFIX]
set -euo pipefail
expected=$1
expected_app=$2
prefix=${3:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
app=com.example.licensing

cmake -S "$src/examples" -B "$work/cmake" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} >/dev/null
cmake --build "$work/cmake" >/dev/null

pc_path=
[ -n "$prefix" ] && pc_path=$(dirname "$(find "$prefix" -name machineid.pc)")
pc() { PKG_CONFIG_PATH="$pc_path" pkg-config "$@" machineid; }
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/print_id_pc" "$src/examples/print_id.cpp" $(pc --cflags --libs)
libdir=$(pc --variable=libdir)
# shellcheck disable=SC2046
cc -o "$work/print_id_c" "$src/examples/print_id.c" $(pc --cflags) -L"$libdir" -Wl,-rpath,"$libdir" -lmachineid
library=libmachineid.so.1
[ -n "$prefix" ] && library=$libdir/libmachineid.so.1

failed=0
check() {
  local what=$1 got=$2 want=$3
  printf '%-24s %s\n' "$what:" "$got"
  [ "$got" = "$want" ] || { echo "  expected $want" >&2; failed=1; }
}
check "C++, find_package" "$("$work/cmake/print_id")" "$expected"
check "C++, pkg-config" "$("$work/print_id_pc")" "$expected"
check "C, find_package" "$("$work/cmake/print_id_c" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "C, -lmachineid" "$("$work/print_id_c" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "Python, ctypes" "$(python3 "$src/examples/print_id.py" "$app" "$library" | tr '\n' ' ')" "$expected $expected_app "
check "Python, compare" "$(python3 "$src/examples/compare_lines.py" "$expected" "$expected" identity "$library" | sed -n '1p;$p' | tr '\n' ' ')" \
      "verdict: the same host rule identity: holds "
exit $failed
