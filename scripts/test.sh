#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# suite on Linux, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets over their seed corpus (built
# with clang), the end-to-end suite against the Windows executable under
# wine, and last the npm package with the real npm against a local registry
# (it needs both builds).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc)

echo "== Linux build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure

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

echo "== npm package: pack, publish to a local registry, install and update with the real npm"
./scripts/test-package.sh
