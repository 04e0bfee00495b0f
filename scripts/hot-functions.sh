#!/usr/bin/env bash
# Writes cmake/hot-functions.txt: the functions that start-up and one HTTPS
# request run, in the order the linker should lay them out. The Linux build
# links with lld and hands it this list, so the code every run touches sits
# together in a few pages instead of spread over the whole executable. A run
# then maps a third fewer pages of code; page faults are the larger part of
# a short run's cost on small machines.
#
# Run it after changes that move much of the start-up or request path, then
# rebuild. A stale list costs speed only: names it lacks are laid out as the
# linker would anyway, and names no longer in the program are ignored.
#   scripts/hot-functions.sh
# It builds in build-hot, as ./build is configured (the same C library) but
# with the symbol table the release executable goes without.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sysroot=$(sed -n 's/^VELMO_GLIBC_SYSROOT:PATH=//p' build/CMakeCache.txt 2>/dev/null || true)
cmake -S . -B build-hot -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF -DVELMO_STRIP=OFF \
  -DVELMO_GLIBC_SYSROOT="$sysroot" >/dev/null
ninja -C build-hot velmo-cli >/dev/null
exe=$root/build-hot/velmo-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-hot.XXXXXX")
source sandbox/start.sh
trap 'stop_sandbox; rm -rf "$work"' EXIT

start_sandbox "$work" --tls-dir "$work/tls"
store=$work/store
mkdir -p "$store" "$work/home/tmp" "$work/out"
cp "$work/tls/ca.pem" "$store/velmo-sandbox-ca.pem"
openssl rehash "$store" 2>/dev/null

n=0
profile() {  # the program's arguments; the environment comes first as NAME=value words
  n=$((n + 1))
  env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home/tmp" CI=true VELMO_CLI_GATEWAY_URL="$sandbox_url" \
    "$@" >/dev/null 2>&1 || true
}
run() {
  local vars=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do vars+=("$1"); shift; done
  profile "${vars[@]}" valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/out/$(printf %02d $n).out" \
    "$exe" "$@"
}

# Start-up first, the commands agents run most, then a request with each
# kind of trust.
run version
run --help
run --nosuch
run auth status
run music search --help
profile "$exe" auth set-secret sandbox-hot
run auth status
run SSL_CERT_FILE="$work/tls/ca.pem" music search night
run SSL_CERT_DIR="$store" music search night

# Every function by its linker name, in the order the runs first met them;
# callgrind names a function in full once per file and by number after that.
for f in "$work"/out/*.out; do
  sed -n -E 's/^c?fn=\([0-9]+\) (.+)$/\1/p' "$f"
done | awk '!seen[$0]++' | grep -v -E '^0x|^\(below main\)' >"$work/order.txt"
{
  echo "# Written by scripts/hot-functions.sh: the functions start-up and a request run."
  cat "$work/order.txt"
} >cmake/hot-functions.txt
echo "cmake/hot-functions.txt: $(wc -l <"$work/order.txt") functions"
