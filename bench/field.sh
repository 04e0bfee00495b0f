#!/usr/bin/env bash
# Whole-process times where an agent's machine meets the outside world, each
# beside curl's where curl has one:
#   registry refused    the first run of the day (`velmo-cli version`, the
#                       start-up check due) with the real npm and a registry
#                       whose port refuses; then the run after it, which the
#                       failed check leaves alone for an hour;
#   black-holed first   `velmo-cli music search` to a name whose first
#                       address (IPv6, ::1) drops every packet and whose
#                       second (127.0.0.1) answers, inside a network namespace
#                       of its own; curl posts to the same URL. The peer is
#                       Python's plain HTTP server, which refuses the POST:
#                       what is timed is reaching it.
# Needs root (the namespace) and npm. Prints the median of each, with the
# date and load the timings were taken at.
#
#   bench/field.sh [runs]        (default 10 runs each)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-10}
. bench/when.sh

[ "$(id -u)" = 0 ] || { echo "bench/field.sh needs root for its network namespace" >&2; exit 1; }
command -v npm >/dev/null || { echo "bench/field.sh needs npm" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli >/dev/null
exe=$root/build/velmo-cli

ns=velmofield$$
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT

# Milliseconds the command takes, once.
ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

home=$work/home
mkdir -p "$home"
npm_run() {
  env -i PATH="$(dirname "$(command -v npm)"):/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
    npm_config_registry=http://127.0.0.1:9/ "$exe" version
}

mkdir -p "/etc/netns/$ns"
printf '::1 gw.test\n127.0.0.1 gw.test\n' >"/etc/netns/$ns/hosts"
ip netns add "$ns"
ip -n "$ns" link set lo up
port=18080
ip netns exec "$ns" python3 -m http.server --bind :: "$port" >/dev/null 2>&1 &
server=$!
ip netns exec "$ns" nft "add table inet velmo; add chain inet velmo out { type filter hook output priority 0 ; }; add rule inet velmo out ip6 daddr ::1 tcp dport $port drop"
sleep 1
url=http://gw.test:$port
search() {
  ip netns exec "$ns" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 CI=true VELMO_CLI_GATEWAY_URL="$url" \
    "$exe" music search x
}
curl_post() { ip netns exec "$ns" curl -s -o /dev/null -X POST -d '{}' "$url/v1/music/search"; }
HOME=$home "$exe" --no-update-check auth set-secret field-bench >/dev/null 2>&1 </dev/null

measuring_starts
first=() next=() ours=() theirs=()
for _ in $(seq "$runs"); do
  rm -rf "$home/.config/velmo-cli/update_check.json" "$home/.config/velmo-cli/update_check_failed.json"
  first+=("$(ms npm_run)")
  next+=("$(ms npm_run)")
  ours+=("$(ms search)")
  theirs+=("$(ms curl_post)")
done

printf '%-44s %10s %10s\n' "case (median of $runs, ms)" velmo-cli curl
printf '%-44s %10s %10s\n' "registry refused, first run of the day" "$(printf '%s\n' "${first[@]}" | median)" "n/a"
printf '%-44s %10s %10s\n' "registry refused, the run after it" "$(printf '%s\n' "${next[@]}" | median)" "n/a"
printf '%-44s %10s %10s\n' "music search, first address black-holed" "$(printf '%s\n' "${ours[@]}" | median)" \
  "$(printf '%s\n' "${theirs[@]}" | median)"
measured "$runs rounds of 4 runs"
