#!/usr/bin/env bash
# Cross-compiles velmo-cli.exe with mingw-w64, then runs under wine the tests
# of the Windows platform layer and the end-to-end suite against the .exe,
# with the same expectations as on Linux. The wine prefix lives in
# build-win/wine-prefix, so runs in other checkouts never share (or stop)
# this one's wine server. Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C build-win -j "$(nproc)" velmo-cli wine-launch fake-npm win-trust-ca velmo_win_tests win-test-child

export WINEPREFIX="$PWD/build-win/wine-prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wine64=/usr/lib/wine/wine64
mkdir -p "$WINEPREFIX"

# A persistent wine server with all its output discarded; otherwise wine's
# helper processes inherit the first captured run's pipes and every run
# waits for them. A fresh prefix boots here once.
stop_wine() { wineserver -k >/dev/null 2>&1 </dev/null || true; }
stop_wine
wineserver -w >/dev/null 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null
trap stop_wine EXIT
"$wine64" cmd /c exit >/dev/null 2>&1 </dev/null

echo "== Windows platform tests under wine"
coproc HTTP { exec /usr/bin/python3 tests/win/http_server.py; }
http_pid=$HTTP_PID
read -r port <&"${HTTP[0]}"
trap 'kill "$http_pid" 2>/dev/null || true; stop_wine' EXIT
VELMO_TEST_HTTP_PORT="$port" "$wine64" build-win/velmo_win_tests.exe --gtest_brief=1
kill "$http_pid" 2>/dev/null || true

echo "== End-to-end suite against velmo-cli.exe under wine"
export VELMO_CLI_EXE="$PWD/build-win/velmo-cli.exe"
salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build-win/CMakeCache.txt)
export VELMO_SIGNING_SALT="$salt" VELMO_BUILD_DIR="$PWD/build-win"
# The suite's fixture leaves this wine server running.
export VELMO_WINESERVER_RUNNING=1
/usr/bin/python3 -m pytest -q -p no:cacheprovider -rs tests/e2e "$@"
