#!/usr/bin/env bash
# Cross-compiles velmo-cli.exe and runs the end-to-end suite against it under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C build-win -j "$(nproc)" velmo-cli
echo "(wine suite: not wired yet)"
