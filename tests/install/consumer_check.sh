#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the example program
# against it once through find_package and once through pkg-config, and
# checks that both print the same line as the tool from the build tree.
# usage: consumer_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix"
expected=$("$build/getmachineid")

cmake -S "$src/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
by_cmake=$("$work/cmake/print_id")

pc_dir=$(dirname "$(find "$prefix" -name machineid.pc)")
# shellcheck disable=SC2046
c++ -std=c++17 -o "$work/print_id_pc" "$src/examples/print_id.cpp" $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs machineid)
by_pkgconfig=$("$work/print_id_pc")

echo "tool:       $expected"
echo "find_package: $by_cmake"
echo "pkg-config:   $by_pkgconfig"
[ "$by_cmake" = "$expected" ] && [ "$by_pkgconfig" = "$expected" ]
echo "consumer check passed"
