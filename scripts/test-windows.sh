#!/usr/bin/env bash
# Cross-compiles velmo-cli.exe with mingw-w64 and runs the end-to-end suite
# against it under wine, with the same expectations as on Linux. The wine
# prefix lives in build-win/wine-prefix, so runs of other checkouts never
# share (or stop) this one's wine server. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C build-win -j "$(nproc)" velmo-cli wine-launch

export VELMO_CLI_EXE="$PWD/build-win/velmo-cli.exe"
export WINEPREFIX="$PWD/build-win/wine-prefix"
salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build-win/CMakeCache.txt)
export VELMO_SIGNING_SALT="$salt" VELMO_BUILD_DIR="$PWD/build-win"
/usr/bin/python3 -m pytest -q -p no:cacheprovider -rs tests/e2e "$@"
