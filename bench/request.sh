#!/usr/bin/env bash
# Whole-process time and peak memory of one gateway request: `velmo-cli music
# search` against the sandbox gateway over HTTPS on loopback, next to the curl
# command-line tool sending the same signed POST (same URL, headers and body).
#
# Two trust set-ups, each measured for both programs in the same run:
#   test CA only   velmo-cli with SSL_CERT_FILE holding only the sandbox's CA,
#                  curl with --cacert of that file;
#   system store   a copy of this machine's trust store (bundle and hashed
#                  folder) with the sandbox's CA added; velmo-cli is pointed at
#                  the folder with SSL_CERT_DIR, curl uses it the way it uses
#                  the system store by default (--cacert bundle --capath folder).
# Then `auth status` when logged in (no request). Every case is also given as
# a multiple of a static C++ program that prints one line (bench/floor.cpp
# linked with -static), built in the same run. Beside the timings stand the
# instructions each run executes (callgrind), which do not wander with the
# load, and the date and load average the timings were taken at. Last, the
# sandbox gateway's own CPU time per request: the peer's share of the wall
# time, which no change to the program can remove.
#
#   bench/request.sh [runs]        (default 40 runs per command)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-40}

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli startup-floor static-hello >/dev/null
exe=$root/build/velmo-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
source sandbox/start.sh
salt=$(build_salt)
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_sandbox "$work" --tls-dir "$work/tls"
url=$sandbox_url
ca=$work/tls/ca.pem

# The system store plus the sandbox's CA, as a bundle and a hashed folder.
store=$work/store
mkdir -p "$store"
for f in /etc/ssl/certs/*.pem; do ln -s "$(readlink -f "$f")" "$store/$(basename "$f")"; done
cp "$ca" "$store/velmo-sandbox-ca.pem"
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$store/ca-certificates.crt"
openssl rehash "$store" 2>/dev/null

home=$work/home
mkdir -p "$home/tmp"
base_env=(env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" CI=true VELMO_CLI_GATEWAY_URL="$url")
"${base_env[@]}" "$exe" auth set-secret sandbox-bench >/dev/null
"${base_env[@]}" SSL_CERT_FILE="$ca" "$exe" music search night >/dev/null  # makes the device record

# The same signed request for curl, made with this device's mid; its time
# stamp stays valid for the few minutes the benchmark takes.
read -r target body < <(VELMO_SIGNING_SALT=$salt /usr/bin/python3 - "$home" <<'PY'
import json, os, sys
sys.path.insert(0, "tests/gateway")
import fake_gateway
mid = json.load(open(os.path.join(sys.argv[1], ".config", "velmo-cli", "device.json")))["mid"]
target, data = fake_gateway.signed_request(
    "/v1/music/search", {"secret": "sandbox-bench", "keyword": "night", "page": 1, "size": 20},
    fake_gateway.salt_from_env(), mid=mid)
print(target, data.decode())
PY
)
printf '%s' "$body" >"$work/body.json"
curl_req=(curl -q -sS --fail -X POST -H "Content-Type: application/json" -H "X-Rpc-Read-Timeout: 60000ms"
          --data-binary @"$work/body.json" "$url$target")

velmo_ca=("${base_env[@]}" SSL_CERT_FILE="$ca" "$exe" music search night)
curl_ca=(env -i PATH=/usr/bin:/bin "${curl_req[@]}" --cacert "$ca")
velmo_sys=("${base_env[@]}" SSL_CERT_DIR="$store" "$exe" music search night)
curl_sys=(env -i PATH=/usr/bin:/bin "${curl_req[@]}" --cacert "$store/ca-certificates.crt" --capath "$store")
status_cmd=("${base_env[@]}" "$exe" auth status)
floor_cmd=("${base_env[@]}" "$root/build/startup-floor")
hello_cmd=("${base_env[@]}" "$root/build/static-hello")

# Every command must work before it is timed.
for c in velmo_ca curl_ca velmo_sys curl_sys; do
  declare -n cmd=$c
  "${cmd[@]}" | grep -q '"errcode":0' || { echo "$c failed" >&2; exit 1; }
done

quoted() { local out= a; for a in "$@"; do out+=" $(printf '%q' "$a")"; done; echo "${out# }"; }
peak_kb() {  # the largest peak resident set of five runs, in KiB
  local max=0 kb
  for _ in 1 2 3 4 5; do
    kb=$( { /usr/bin/time -f %M "$@" >/dev/null; } 2>&1 | tail -1 )
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "$max"
}

# The machine may be busy with other work, so all commands are timed in
# alternating rounds; each ratio is taken within a round and the medians are
# reported, with the ratio of the fastest runs beside them. hyperfine itself
# runs in each command's environment, so no `env` process is timed with it.
time_case() {  # round, index, name, then the command: env -i VAR=… program args…
  local i=$1 k=$2 name=$3 envpart=()
  shift 3
  while [ $# -gt 0 ]; do
    case $1 in env | -i | *=*) envpart+=("$1"); shift ;; *) break ;; esac
  done
  "${envpart[@]}" /usr/bin/hyperfine -N --warmup 5 --runs "$runs" --style none \
    --export-json "$work/round-$i-$k.json" -n "$name" "$(quoted "$@")" >/dev/null 2>&1
}
# Instructions executed by one run of each command, in its environment.
count_case() {  # the command: env -i VAR=… program args…
  local envpart=()
  while [ $# -gt 0 ]; do
    case $1 in env | -i | *=*) envpart+=("$1"); shift ;; *) break ;; esac
  done
  "${envpart[@]}" /usr/bin/valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n -E 's/.*Collected : ([0-9]+).*/\1/p'
}
instr=()
for c in velmo_ca curl_ca velmo_sys curl_sys status_cmd floor_cmd hello_cmd; do
  declare -n cmd=$c
  n=$(count_case "${cmd[@]}")
  instr+=("${n:-0}")
done

source bench/when.sh
measuring_starts
rounds=${ROUNDS:-3}
for i in $(seq "$rounds"); do
  time_case "$i" 1 "velmo-cli, test CA only" "${velmo_ca[@]}"
  time_case "$i" 2 "curl, test CA only" "${curl_ca[@]}"
  time_case "$i" 3 "velmo-cli, system store" "${velmo_sys[@]}"
  time_case "$i" 4 "curl, system store" "${curl_sys[@]}"
  time_case "$i" 5 "velmo-cli auth status (logged in)" "${status_cmd[@]}"
  time_case "$i" 6 "start-up floor" "${floor_cmd[@]}"
  time_case "$i" 7 "static hello" "${hello_cmd[@]}"
done

mem=$(printf '%s %s %s %s' "$(peak_kb "${velmo_ca[@]}")" "$(peak_kb "${curl_ca[@]}")" \
  "$(peak_kb "${velmo_sys[@]}")" "$(peak_kb "${curl_sys[@]}")")

measured "$rounds rounds of $runs runs"

# The sandbox gateway's own CPU time for one velmo-cli request (all its
# threads, from /proc after 200 requests in a row): the part of a request's
# wall time that is the peer's work, not the program's. The kernel counts in
# clock ticks, so many requests are needed for a fine figure.
sandbox_ticks() { awk '{ print $14 + $15 }' "/proc/$sandbox_pid/stat"; }
sandbox_ms() {  # the command: env -i VAR=… program args…
  local before after n=200
  before=$(sandbox_ticks)
  for ((j = 0; j < n; j++)); do "$@" >/dev/null; done
  after=$(sandbox_ticks)
  awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / hz / n }'
}
peer=$(printf '%s %s' "$(sandbox_ms "${velmo_ca[@]}")" "$(sandbox_ms "${velmo_sys[@]}")")

echo

/usr/bin/python3 - "$work" "$rounds" $mem "${instr[@]}" $peer <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
mem = dict(zip(["velmo-cli, test CA only", "curl, test CA only", "velmo-cli, system store", "curl, system store"],
               sys.argv[3:7]))
instr = [int(n) for n in sys.argv[7:14]]
peer = dict(zip(["velmo-cli, test CA only", "velmo-cli, system store"], map(float, sys.argv[14:16])))
runs = [{r["command"]: r for k in range(1, 8) for r in json.load(open("%s/round-%d-%d.json" % (work, i, k)))["results"]}
        for i in range(1, rounds + 1)]
names = list(runs[0])
med = lambda n: statistics.median(r[n]["median"] for r in runs) * 1000
fastest = lambda n: min(r[n]["min"] for r in runs) * 1000
# CPU time of the measured process (user + system): less disturbed by other
# load on the machine than the wall time, which is the measure.
cpu = lambda n: statistics.median(r[n]["user"] + r[n]["system"] for r in runs) * 1000
hello = "static hello"
def over(a, b):
    """Median of the rounds' ratios, and the ratio of the fastest runs."""
    return (statistics.median(r[a]["median"] / r[b]["median"] for r in runs), fastest(a) / fastest(b))
print("%-36s %10s %10s %8s %10s %9s %14s" % ("", "median ms", "fastest", "cpu ms", "peak MB", "x hello",
                                            "instructions"))
for k, n in enumerate(names):
    mb = "%.2f" % (int(mem[n]) * 1024 / 1e6) if n in mem else ""
    count = "{:,}".format(instr[k]) if instr[k] else "n/a"
    print("%-36s %10.2f %10.2f %8.2f %10s %9.2f %14s" % (n, med(n), fastest(n), cpu(n), mb, over(n, hello)[0], count))
print()
for n, ms in peer.items():
    print("%-58s %5.2f ms (%.2f x the static hello's median)" % ("sandbox gateway CPU per request, " + n.split(", ")[1], ms,
                                                                ms / med(hello)))
print()
def verdict(label, value, limit):
    print("%-58s %5.2f  (target: at most %s) -> %s" % (label, value, limit, "met" if value <= limit else "MISSED"))
for n in ("velmo-cli, test CA only", "velmo-cli, system store"):
    m, f = over(n, hello)
    verdict(n + " / static hello (median)", m, 5)
    verdict(n + " / static hello (fastest)", f, 5)
m, f = over("velmo-cli, system store", "curl, system store")
verdict("velmo-cli / curl, system store (median)", m, 0.3)
verdict("velmo-cli / curl, system store (fastest)", f, 0.3)
m, f = over("velmo-cli, test CA only", "curl, test CA only")
print("%-58s %5.2f / %.2f (median / fastest; no target)" % ("velmo-cli / curl, test CA only", m, f))
m, f = over("velmo-cli auth status (logged in)", "start-up floor")
verdict("auth status / same-flags hello (median)", m, 1.3)
for n in ("velmo-cli, test CA only", "velmo-cli, system store"):
    verdict(n + ": peak memory in MB", int(mem[n]) * 1024 / 1e6, 6)
PY
