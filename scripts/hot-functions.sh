#!/usr/bin/env bash
# Run by the build: writes the functions that start-up runs, in the order a
# run first calls them, for lld to lay out side by side, so that a run maps
# fewer pages of the executable (a tenth fewer page faults).
#   scripts/hot-functions.sh EXECUTABLE LIST
# EXECUTABLE is the program linked in the default order and with its symbol
# table; the commands below are run under callgrind in a throwaway home
# folder. Only commands whose course does not depend on the time or on
# random bytes are run, so the same program gives the same list.
set -euo pipefail
exe=$1 list=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-hot.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/tmp" "$work/out"

n=0
run() {
  n=$((n + 1))
  env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home/tmp" CI=true VELMO_CLI_NO_UPDATE_CHECK=1 \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/out/$(printf %02d $n).out" \
    "$exe" "$@" >/dev/null 2>&1 || true
}
# The commands agents start most, none of which sends a request.
run version
run --help
run --nosuch
run auth status
run music search --help

# Every function by its linker name, in the order the runs first met them;
# callgrind names a function in full once per file and by number after that.
for f in "$work"/out/*.out; do
  sed -n -E 's/^c?fn=\([0-9]+\) (.+)$/\1/p' "$f"
done | awk '!seen[$0]++' | grep -v -E '^0x|^\(below main\)' >"$work/order.txt"
mv "$work/order.txt" "$list"
