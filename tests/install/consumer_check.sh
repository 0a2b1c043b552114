#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds examples/ against it;
# each example must print the same line as the tool from the build tree.
# usage: consumer_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
bash "$(dirname "$0")/build_examples.sh" "$("$build/getmachineid")" \
    "$("$build/getmachineid-inspect" --app-specific=com.example.licensing)" "$prefix"
echo "consumer check passed"
