#!/usr/bin/env bash
# Fuzzes one target of fuzz/ for a while: scripts/fuzz.sh TARGET SECONDS.
# New inputs that reach new code go to build-fuzz/corpus/TARGET (not the
# committed seed corpus); a crash is written to build-fuzz/crashes/ and ends
# the run with a non-zero status. Copy an input worth keeping into
# fuzz/corpus/TARGET/ so that every test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS   (targets: $(cd fuzz && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
target=$1
seconds=$2
if [ ! -f "fuzz/$target.cpp" ]; then
  echo "no fuzz target fuzz/$target.cpp" >&2
  exit 2
fi

./scripts/setup-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C build-fuzz -j "$(nproc)" "fuzz_$target"

work=build-fuzz/corpus/$target
mkdir -p "$work" build-fuzz/crashes "fuzz/corpus/$target"
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build-fuzz/crashes/"$target"- "$work" "fuzz/corpus/$target"
