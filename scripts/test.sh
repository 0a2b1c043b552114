#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds everything with
# warnings as errors, and runs every test: the unit tests and the end-to-end
# tests of the real programs in private namespaces (as root).
# usage: scripts/test.sh [BUILD_DIR]   (build-tests by default, apart from the
# README's first command's build/, so that an install from build/ never
# builds the tests)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh
need_packages cmake g++ make libgtest-dev libbenchmark-dev libssl-dev python3 python3-pytest python3-jsonschema strace iproute2 util-linux \
              sqlite3 libsqlite3-dev postgresql-15 postgresql-client-15 postgresql-server-dev-15 \
              bash-completion systemd
# Node.js with npm and Node's headers (a nodejs that ships them, or
# Debian's libnode-dev), and the TypeScript compiler for the declarations.
node_packages=(nodejs node-typescript)
command -v npm >/dev/null 2>&1 || node_packages+=(npm)
[ -f /usr/include/node/node_api.h ] || node_packages+=(libnode-dev)
need_packages "${node_packages[@]}"
build=${1:-build-tests}
cmake -S . -B "$build" -DMACHINEID_TESTS=ON -DMACHINEID_BENCHMARKS=ON -DMACHINEID_WERROR=ON
cmake --build "$build" -j"$(nproc)"
scripts/run-ctest.sh "$build"
