#!/usr/bin/env bash
# Builds examples/ against an installed library, once through find_package
# and once through pkg-config, and checks that each program prints the line
# given. With no prefix, the system's own search paths are used.
# usage: build_examples.sh EXPECTED_LINE [PREFIX]
set -euo pipefail
expected=$1
prefix=${2:-}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$src/examples" -B "$work/cmake" ${prefix:+-DCMAKE_PREFIX_PATH="$prefix"} >/dev/null
cmake --build "$work/cmake" >/dev/null
by_cmake=$("$work/cmake/print_id")

pc_path=
[ -n "$prefix" ] && pc_path=$(dirname "$(find "$prefix" -name machineid.pc)")
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/print_id_pc" "$src/examples/print_id.cpp" \
    $(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs machineid)
by_pkgconfig=$("$work/print_id_pc")

echo "expected:     $expected"
echo "find_package: $by_cmake"
echo "pkg-config:   $by_pkgconfig"
[ "$by_cmake" = "$expected" ] && [ "$by_pkgconfig" = "$expected" ]
