#!/usr/bin/env bash
# Cross-builds the library and the unit tests for arm64 or s390x (big-endian)
# with Debian's cross compilers, and runs them under qemu-user with the same
# oracles: every digest, text and line must be those of x86-64. The target's
# GoogleTest and OpenSSL are unpacked into a sysroot from Debian's packages.
# usage: tests/cross/cross_test.sh arm64|s390x [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=$1
case "$arch" in
  arm64) triplet=aarch64-linux-gnu processor=aarch64 qemu=qemu-aarch64 ;;
  s390x) triplet=s390x-linux-gnu processor=s390x qemu=qemu-s390x ;;
  *) echo "usage: $0 arm64|s390x [BUILD_DIR]" >&2; exit 2 ;;
esac
build=${2:-build-cross-$arch}
. scripts/need-packages.sh
need_packages "g++-$triplet" qemu-user

# The target's libraries, from the archive of that architecture.
sysroot=$(pwd)/$build/sysroot
if [ ! -e "$sysroot/.ready" ]; then
  dpkg --print-foreign-architectures | grep -qx "$arch" || { dpkg --add-architecture "$arch"; apt-get update -q; }
  debs=$(pwd)/$build/debs
  mkdir -p "$debs" "$sysroot"
  (cd "$debs" && apt-get download -q "libgtest-dev:$arch" "libssl-dev:$arch" "libssl3:$arch")
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  touch "$sysroot/.ready"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$(pwd)/tests/cross/toolchain.cmake" \
      -DMACHINEID_TRIPLET="$triplet" -DMACHINEID_PROCESSOR="$processor" -DMACHINEID_QEMU="$(command -v "$qemu")" \
      -DMACHINEID_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release \
      -DMACHINEID_TESTS=ON -DMACHINEID_BENCHMARKS=OFF -DMACHINEID_WERROR=ON -DMACHINEID_STATIC_CXX_RUNTIME=OFF \
      -DOPENSSL_ROOT_DIR="$sysroot/usr" -DGTest_DIR="$sysroot/usr/lib/$triplet/cmake/GTest"
cmake --build "$build" -j"$(nproc)" --target unit_tests
scripts/run-ctest.sh "$build" -L unit
