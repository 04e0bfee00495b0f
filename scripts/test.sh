#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# suite on Linux, the same suite inside a Debian 11 root (the oldest C
# library the Linux programs are built for), the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets over
# their seed corpus (built with clang), the end-to-end suite against the
# Windows executable under wine and against the aarch64 Linux program under
# qemu, the macOS programs built with Zig and checked from their bytes, and
# last the npm package with the real npm against a local registry
# (it needs the builds).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc)

echo "== Linux build and tests"
# Built against Debian 11's C library, so that it runs on glibc 2.31 and later.
sysroot=$(./scripts/bullseye-root.sh amd64)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_GLIBC_SYSROOT="$sysroot" >/dev/null
ninja -C build -j "$jobs"
# Verbose, so that pytest's list of skips and their reasons shows on a pass too.
ctest --test-dir build --output-on-failure -V
./scripts/check-linux-program.sh build/velmo-cli

echo "== The Linux program inside Debian 11"
./scripts/test-debian11.sh

echo "== Sanitizer build and unit tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON >/dev/null
ninja -C build-asan -j "$jobs" velmo_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./build-asan/velmo_unit_tests

echo "== Fuzz targets over their corpus (clang)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure

echo "== Windows build and tests under wine"
./scripts/test-windows.sh

echo "== aarch64 build and tests under qemu"
./scripts/test-arm64.sh

echo "== macOS builds (Zig), checked from their bytes"
./scripts/test-macos.sh

echo "== npm package: pack, publish to a local registry, install and update with the real npm"
./scripts/test-package.sh
