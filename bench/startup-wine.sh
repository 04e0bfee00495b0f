#!/usr/bin/env bash
# Start-up of the Windows program under wine: whole-process runs of
# `velmo-cli.exe version` against the floor (bench/floor.cpp cross-built with
# the same flags), both started by wine in the same hyperfine run, with a
# persistent wine server. Wine's times are not Windows times; the ratio shows
# what the program adds to a process start. Target: at most 1.3.
#   bench/startup-wine.sh [build-dir]     (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
ninja -C "$build" velmo-cli startup-floor >/dev/null

export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
wine64=/usr/lib/wine/wine64
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null || true
"$wine64" cmd /c exit >/dev/null 2>&1 </dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export CI=1 VELMO_CLI_NO_UPDATE_CHECK=1
exe="$PWD/$build/velmo-cli.exe"
floor="$PWD/$build/startup-floor.exe"

echo "DLLs velmo-cli.exe imports:"
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: /  /p'
echo "size: $(stat -c %s "$exe") bytes"

source bench/when.sh
measuring_starts
rounds=${ROUNDS:-3}
for i in $(seq "$rounds"); do
  hyperfine -N -i --warmup 5 --runs "${RUNS:-30}" --style none \
    --export-json "$work/round-$i.json" \
    "$wine64 $floor" "$wine64 $exe version" >/dev/null 2>&1
done
echo
measured "$rounds rounds of ${RUNS:-30} runs"

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
runs = [json.load(open(f"{work}/round-{i}.json"))["results"] for i in range(1, rounds + 1)]
names = ["floor (prints one line)", "velmo-cli.exe version"]
print(f"\n{'command':<28}{'median':>10}{'ratio':>8}{'fastest':>10}{'ratio':>8}")
for k, name in enumerate(names):
    med = statistics.median(r[k]["median"] for r in runs)
    med_ratio = statistics.median(r[k]["median"] / r[0]["median"] for r in runs)
    fastest = min(r[k]["min"] for r in runs)
    fast_ratio = fastest / min(r[0]["min"] for r in runs)
    print(f"{name:<28}{med*1e3:>8.2f}ms{med_ratio:>8.2f}{fastest*1e3:>8.2f}ms{fast_ratio:>8.2f}")
PY
