#!/usr/bin/env bash
# Builds examples/ against an installed library and checks what each prints:
# the C++ program through find_package and through pkg-config (machineid-cxx),
# the C program through find_package and through pkg-config alone
# (machineid), and the Python programs through ctypes, which find the library
# by its name. With no prefix, the system's own paths are used; with one, the
# loader is pointed at its library folder.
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
pc() { PKG_CONFIG_PATH="$pc_path" pkg-config "$@"; }
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/print_id_pc" "$src/examples/print_id.cpp" $(pc --cflags --libs machineid-cxx)
# shellcheck disable=SC2046
cc -o "$work/print_id_c" "$src/examples/print_id.c" $(pc --cflags --libs machineid)
# shellcheck disable=SC2046
cc -static -o "$work/print_id_static" "$src/examples/print_id.c" $(pc --static --cflags --libs machineid)
if [ -n "$prefix" ]; then
  export LD_LIBRARY_PATH
  LD_LIBRARY_PATH=$(pc --variable=libdir machineid)
fi

failed=0
check() {
  local what=$1 got=$2 want=$3
  printf '%-24s %s\n' "$what:" "$got"
  [ "$got" = "$want" ] || { echo "  expected $want" >&2; failed=1; }
}
check "C++, find_package" "$("$work/cmake/print_id")" "$expected"
check "C++, pkg-config" "$("$work/print_id_pc")" "$expected"
check "C, find_package" "$("$work/cmake/print_id_c" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "C, pkg-config" "$("$work/print_id_c" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "C, static" "$("$work/print_id_static" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "Python, ctypes" "$(python3 "$src/examples/print_id.py" "$app" | tr '\n' ' ')" "$expected $expected_app "
check "Python, compare" "$(python3 "$src/examples/compare_lines.py" "$expected" "$expected" identity | sed -n '1p;$p' | tr '\n' ' ')" \
      "verdict: the same host rule identity: holds "
exit $failed
