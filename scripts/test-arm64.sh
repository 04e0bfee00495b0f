#!/usr/bin/env bash
# Cross-compiles the Linux program for aarch64 (into build-arm64) against the
# Debian 11 C library, checks it as it ships, then runs the end-to-end suite
# against it under qemu's user-mode emulation, the way the Windows program
# runs under wine. The emulator takes the arm64 C library from the same
# Debian 11 root (-L), so the suite also proves the program on glibc 2.31.
# Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

sysroot=$(./scripts/bullseye-root.sh arm64)
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVELMO_GLIBC_SYSROOT="$sysroot" >/dev/null
ninja -C build-arm64 -j "$(nproc)" velmo-cli
./scripts/check-linux-program.sh build-arm64/velmo-cli

echo "== End-to-end suite against the arm64 velmo-cli under qemu"
salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build-arm64/CMakeCache.txt)
export VELMO_CLI_EXE="$PWD/build-arm64/velmo-cli" VELMO_CLI_RUNNER="$(command -v qemu-aarch64) -L $sysroot"
export VELMO_SIGNING_SALT="$salt" VELMO_BUILD_DIR="$PWD/build-arm64"
# The thirty-second npm time-out is the same code on every Linux machine;
# the x86-64 run covers it.
/usr/bin/python3 -m pytest -q -p no:cacheprovider -rs tests/e2e \
  --deselect tests/e2e/test_update.py::test_slow_npm_is_killed_after_thirty_seconds "$@"
