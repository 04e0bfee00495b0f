#!/usr/bin/env bash
# Whole-process time, instructions and peak memory of one gateway request:
# `velmo-cli music search` over HTTPS on loopback against nginx, which answers
# the search POST with a fixed JSON body, so that the peer costs little and the
# same for every client. In the same run, the same POST (same target, headers
# and body) sent by:
#   curl          the command-line tool, with --cacert of the test CA;
#   tls-client    bench/tls_client.c, the least a client does with OpenSSL's
#                 defaults (connect, verified handshake, one POST), built here
#                 against the very OpenSSL library files the program links.
# Two trust set-ups for the program and curl:
#   test CA only  velmo-cli with SSL_CERT_FILE holding only the test CA;
#   system store  a copy of this machine's trust store (bundle and hashed
#                 folder) with the test CA added; velmo-cli is pointed at the
#                 folder with SSL_CERT_DIR, curl uses it the way it uses the
#                 system store by default (--cacert bundle --capath folder).
# Then `auth status` when logged in (no request), the same-flags hello and
# the static hello (bench/floor.cpp), built in the same run. Beside the
# timings stand the instructions each run executes (callgrind), which do not
# wander with the load, the date and load average, and nginx's own CPU time
# per request: the peer's share of the wall time.
#
#   bench/request.sh [runs]        (default 40 runs per command; ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-${RUNS:-40}}

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli startup-floor static-hello >/dev/null
exe=$root/build/velmo-cli
cached() { sed -n "s/^$1:[A-Z]*=//p" build/CMakeCache.txt; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A throwaway CA and a server certificate for localhost.
tls=$work/tls
ca=$tls/ca.pem
"$root/scripts/throwaway-ca.sh" "$tls" "velmo-cli bench CA"

# The answer nginx gives every search: two songs, as the gateway sends them.
answer='{"errcode":0,"errmsg":"","data":{"keyword":"night","page":1,"size":20,"total":2,"songs":[{"mix_song_id":32068120,"name":"Paper Lanterns","artist":"Marla Quint","album":"Night Market","duration":214,"year":2024,"genre":"pop"},{"mix_song_id":10588219,"name":"Velvet Hours","artist":"Marla Quint","album":"Night Market","duration":233,"year":2024,"genre":"pop"}]}}'

# nginx with every path it writes in the work folder, in the foreground as
# this script's child; `return` sends the answer once the request's body has
# been read and dropped.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
srv=$work/nginx
mkdir -p "$srv/logs"
cat >"$srv/nginx.conf" <<EOF
worker_processes 1;
pid $srv/nginx.pid;
error_log $srv/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $srv/body;
  proxy_temp_path $srv/proxy;
  fastcgi_temp_path $srv/fastcgi;
  uwsgi_temp_path $srv/uwsgi;
  scgi_temp_path $srv/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    location = /v1/music/search {
      default_type application/json;
      return 200 '$answer';
    }
  }
}
EOF
/usr/sbin/nginx -p "$srv" -e "$srv/logs/error.log" -c "$srv/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 200); do
  /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" \
    2>/dev/null && break
  kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start:" >&2; cat "$srv/logs/error.log" >&2; exit 1; }
  sleep 0.05
done
url=https://localhost:$port

# The system store plus the test CA, as a bundle and a hashed folder.
store=$work/store
mkdir -p "$store"
for f in /etc/ssl/certs/*.pem; do ln -s "$(readlink -f "$f")" "$store/$(basename "$f")"; done
cp "$ca" "$store/velmo-bench-ca.pem"
cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$store/ca-certificates.crt"
openssl rehash "$store" 2>/dev/null

home=$work/home
mkdir -p "$home/tmp"
base_env=(env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" CI=true VELMO_CLI_GATEWAY_URL="$url")
"${base_env[@]}" "$exe" auth set-secret bench-secret >/dev/null
"${base_env[@]}" SSL_CERT_FILE="$ca" "$exe" music search night >/dev/null  # makes the device record

# The request the program sends, signed with this device's mid, for curl and
# the minimal client (nginx checks no signature, but the bytes are the same).
read -r target body < <(VELMO_SIGNING_SALT=$(cached VELMO_SIGNING_SALT) /usr/bin/python3 - "$home" <<'PY'
import json, os, sys
sys.path.insert(0, "tests/gateway")
import fake_gateway
mid = json.load(open(os.path.join(sys.argv[1], ".config", "velmo-cli", "device.json")))["mid"]
target, data = fake_gateway.signed_request(
    "/v1/music/search", {"secret": "bench-secret", "keyword": "night", "page": 1, "size": 20},
    fake_gateway.salt_from_env(), mid=mid)
print(target, data.decode())
PY
)
printf '%s' "$body" >"$work/body.json"

# The minimal client, linked like the program (OpenSSL's static libraries,
# no PIE, the C library dynamic), so that the two differ in how they use the
# library, not in how they were linked.
cc -O2 -Wall -Werror -no-pie -o "$work/tls-client" bench/tls_client.c \
  "$(cached VELMO_SSL_STATIC)" "$(cached VELMO_CRYPTO_STATIC)" -ldl -pthread

curl_req=(curl -q -sS --fail -X POST -H "Content-Type: application/json" -H "X-Rpc-Read-Timeout: 60000ms"
          --resolve "localhost:$port:127.0.0.1" --data-binary @"$work/body.json")

velmo_ca=("${base_env[@]}" SSL_CERT_FILE="$ca" "$exe" music search night)
curl_ca=(env -i PATH=/usr/bin:/bin "${curl_req[@]}" --cacert "$ca" "$url$target")
client_ca=(env -i PATH=/usr/bin:/bin "$work/tls-client" 127.0.0.1 "$port" localhost "$ca" "$target" "$body")
velmo_sys=("${base_env[@]}" SSL_CERT_DIR="$store" "$exe" music search night)
curl_sys=(env -i PATH=/usr/bin:/bin "${curl_req[@]}" --cacert "$store/ca-certificates.crt" --capath "$store"
          "$url$target")
status_cmd=("${base_env[@]}" "$exe" auth status)
floor_cmd=("${base_env[@]}" "$root/build/startup-floor")
hello_cmd=("${base_env[@]}" "$root/build/static-hello")

# Every command must work before it is timed, and nginx must drop a request's
# body whole: two POSTs on one kept-alive connection both get the answer.
for c in velmo_ca curl_ca client_ca velmo_sys curl_sys; do
  declare -n cmd=$c
  "${cmd[@]}" | grep -q '"errcode":0' || { echo "$c failed" >&2; exit 1; }
done
twice=$("${curl_req[@]}" --cacert "$ca" -w '\n%{num_connects}\n' "$url$target" --next "${curl_req[@]:2}" \
        --cacert "$ca" -w '\n%{num_connects}\n' "$url$target")
[ "$twice" = "$(printf '%s\n1\n%s\n0' "$answer" "$answer")" ] || {
  echo "nginx did not answer two requests on one connection:" >&2
  echo "$twice" >&2
  exit 1
}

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
cases=(velmo_ca curl_ca client_ca velmo_sys curl_sys status_cmd floor_cmd hello_cmd)
names=("velmo-cli, test CA only" "curl, test CA only" "minimal client, test CA only" "velmo-cli, system store"
       "curl, system store" "velmo-cli auth status (logged in)" "same-flags hello" "static hello")
instr=()
for c in "${cases[@]}"; do
  declare -n cmd=$c
  n=$(count_case "${cmd[@]}")
  instr+=("${n:-0}")
done

source bench/when.sh
measuring_starts
rounds=${ROUNDS:-3}
for i in $(seq "$rounds"); do
  for k in "${!cases[@]}"; do
    declare -n cmd=${cases[$k]}
    time_case "$i" "$k" "${names[$k]}" "${cmd[@]}"
  done
done
measured "$rounds rounds of $runs runs"

mem=()
for c in velmo_ca curl_ca client_ca velmo_sys curl_sys; do
  declare -n cmd=$c
  mem+=("$(peak_kb "${cmd[@]}")")
done

# nginx's own CPU time per request (master and worker, from /proc after 200
# requests in a row): the part of a request's wall time that is the peer's
# work, not the client's. The kernel counts in clock ticks, so many requests
# are needed for a fine figure.
nginx_ticks() {
  local pid sum=0
  for pid in "$nginx_pid" $(cat "/proc/$nginx_pid/task/"*/children); do
    sum=$((sum + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$sum"
}
nginx_ms() {  # the command: env -i VAR=… program args…
  local before after n=200
  before=$(nginx_ticks)
  for ((j = 0; j < n; j++)); do "$@" >/dev/null; done
  after=$(nginx_ticks)
  awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v n="$n" 'BEGIN { printf "%.3f", t * 1000 / hz / n }'
}
peer=()
for c in velmo_ca curl_ca client_ca; do
  declare -n cmd=$c
  peer+=("$(nginx_ms "${cmd[@]}")")
done

echo

/usr/bin/python3 - "$work" "$rounds" "${#cases[@]}" "${names[@]}" "${instr[@]}" "${mem[@]}" "${peer[@]}" <<'PY'
import json, statistics, sys
work, rounds, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
args = sys.argv[4:]
names, args = args[:count], args[count:]
instr, args = dict(zip(names, map(int, args[:count]))), args[count:]
requests = names[:5]
mem, args = dict(zip(requests, (int(kb) * 1024 / 1e6 for kb in args[:5]))), args[5:]
peer = dict(zip(names[:3], map(float, args[:3])))
runs = [{r["command"]: r for k in range(count) for r in json.load(open("%s/round-%d-%d.json" % (work, i, k)))["results"]}
        for i in range(1, rounds + 1)]
med = lambda n: statistics.median(r[n]["median"] for r in runs) * 1000
fastest = lambda n: min(r[n]["min"] for r in runs) * 1000
# CPU time of the measured process (user + system): less disturbed by other
# load on the machine than the wall time, which is the measure.
cpu = lambda n: statistics.median(r[n]["user"] + r[n]["system"] for r in runs) * 1000
def over(a, b):
    """Median of the rounds' ratios, and the ratio of the fastest runs."""
    return (statistics.median(r[a]["median"] / r[b]["median"] for r in runs), fastest(a) / fastest(b))
velmo, curl, client = "velmo-cli, test CA only", "curl, test CA only", "minimal client, test CA only"
print("%-36s %10s %10s %8s %9s %9s %9s %14s" % ("", "median ms", "fastest", "cpu ms", "peak MB", "x client",
                                               "x hello", "instructions"))
for n in names:
    mb = "%.2f" % mem[n] if n in mem else ""
    count = "{:,}".format(instr[n]) if instr[n] else "n/a"
    print("%-36s %10.2f %10.2f %8.2f %9s %9.2f %9.2f %14s" % (n, med(n), fastest(n), cpu(n), mb, over(n, client)[0],
                                                            over(n, "static hello")[0], count))
print()
for n, ms in peer.items():
    print("%-58s %5.2f ms" % ("nginx CPU per request, " + n, ms))
print()
def verdict(label, value, limit):
    print("%-58s %5.2f  (target: at most %s) -> %s" % (label, value, limit, "met" if value <= limit else "MISSED"))
for label, a, b, limit in (("minimal client", velmo, client, 0.9), ("curl", velmo, curl, 0.6),
                           ("curl, system store", "velmo-cli, system store", "curl, system store", 0.3)):
    m, f = over(a, b)
    verdict("velmo-cli / %s (median)" % label, m, limit)
    verdict("velmo-cli / %s (fastest)" % label, f, limit)
verdict(velmo + ": million instructions", instr[velmo] / 1e6, 8.3)
print("%-58s %5.2f  (no target)" % ("velmo-cli, system store: million instructions", instr["velmo-cli, system store"] / 1e6))
m, f = over("velmo-cli auth status (logged in)", "same-flags hello")
verdict("auth status / same-flags hello (median)", m, 1.3)
for n in (velmo, "velmo-cli, system store"):
    verdict(n + ": peak memory in MB", mem[n], 6)
PY
