#!/usr/bin/env bash
# Builds the two macOS programs (arm64 and x86-64) with Zig, against OpenSSL
# built for each from Debian's source (scripts/macos-openssl.sh), links the
# unit tests for both, and checks each program from its bytes as a Mac
# would see it (scripts/check-macos-program.py). No Mac runs here: the unit
# tests and the end-to-end suite are linked or not run at all for macOS,
# and the link against macOS 11's libSystem is what proves that every call
# the program makes exists there.
#   scripts/test-macos.sh [EXTRA CMAKE ARGUMENTS...]
# Builds into build-macos-arm64/ and build-macos-x86_64/, one after the
# other (each compiles its C++ runtime once, kept in Zig's cache).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-macos.sh
jobs=$(nproc)
checks=()
for arch in arm64 x86_64; do
  toolchain=$([ $arch = arm64 ] && echo aarch64 || echo x86_64)-macos.cmake
  openssl=$(./scripts/macos-openssl.sh $arch)
  cmake -S . -B build-macos-$arch -G Ninja -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain -DVELMO_MACOS_OPENSSL="$openssl" "$@" >/dev/null
  ninja -C build-macos-$arch -j "$jobs" velmo-cli velmo_unit_tests
  checks+=("$arch=build-macos-$arch/velmo-cli")
done
salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build-macos-arm64/CMakeCache.txt)
[ "$salt" = "$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build-macos-x86_64/CMakeCache.txt)" ] ||
  { echo "test-macos.sh: the two macOS builds have different salts" >&2; exit 1; }
./scripts/check-macos-program.py "$salt" "${checks[@]}"
echo "macOS: both programs checked and both unit test programs linked; neither run (no Mac here)"
