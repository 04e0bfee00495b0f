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
# Then `auth status` when logged in (no request) against the start-up floor
# (bench/floor.cpp, a program that prints one line, built the same way).
#
#   bench/request.sh [runs]        (default 40 runs per command)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-40}

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli startup-floor >/dev/null
exe=$root/build/velmo-cli
salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build/CMakeCache.txt)

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-bench.XXXXXX")
sandbox_pid=
cleanup() {
  if [ -n "$sandbox_pid" ]; then kill "$sandbox_pid" 2>/dev/null || true; wait "$sandbox_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

VELMO_SIGNING_SALT=$salt /usr/bin/python3 sandbox/sandbox_gateway.py --port 0 --tls-dir "$work/tls" >"$work/sandbox.json" &
sandbox_pid=$!
for _ in $(seq 200); do
  [ -s "$work/sandbox.json" ] && break
  kill -0 "$sandbox_pid" 2>/dev/null || { echo "the sandbox gateway did not start" >&2; exit 1; }
  sleep 0.05
done
url=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["url"])' "$work/sandbox.json")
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

hyperfine -N --warmup 5 --runs "$runs" --style basic --export-json "$work/times.json" \
  -n "velmo-cli, test CA only" "$(quoted "${velmo_ca[@]}")" \
  -n "curl, test CA only" "$(quoted "${curl_ca[@]}")" \
  -n "velmo-cli, system store" "$(quoted "${velmo_sys[@]}")" \
  -n "curl, system store" "$(quoted "${curl_sys[@]}")" \
  -n "velmo-cli auth status (logged in)" "$(quoted "${status_cmd[@]}")" \
  -n "start-up floor" "$(quoted "${floor_cmd[@]}")" >/dev/null

mem=$(printf '%s %s %s %s' "$(peak_kb "${velmo_ca[@]}")" "$(peak_kb "${curl_ca[@]}")" \
  "$(peak_kb "${velmo_sys[@]}")" "$(peak_kb "${curl_sys[@]}")")

/usr/bin/python3 - "$work/times.json" $mem <<'PY'
import json, sys
res = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mem = [int(x) for x in sys.argv[2:6]]
ms = lambda name: res[name]["mean"] * 1000
sd = lambda name: res[name]["stddev"] * 1000
cpu = lambda name: (res[name]["user"] + res[name]["system"]) * 1000
# Wall time is the measure; the process's own CPU time (user + system) is
# shown beside it because it is less disturbed by other load on the machine.
print("%-36s %9s %8s %8s %8s %10s" % ("", "mean ms", "± ms", "min ms", "cpu ms", "peak KiB"))
rows = [("velmo-cli, test CA only", mem[0]), ("curl, test CA only", mem[1]),
        ("velmo-cli, system store", mem[2]), ("curl, system store", mem[3]),
        ("velmo-cli auth status (logged in)", None), ("start-up floor", None)]
for name, kb in rows:
    print("%-36s %9.2f %8.2f %8.2f %8.2f %10s" % (name, ms(name), sd(name), res[name]["min"] * 1000, cpu(name),
                                              kb if kb else ""))
print()
r1 = ms("velmo-cli, test CA only") / ms("curl, test CA only")
r2 = ms("velmo-cli, system store") / ms("curl, system store")
r3 = ms("velmo-cli auth status (logged in)") / ms("start-up floor")
print("test CA only:  velmo-cli / curl = %.2f  (target: below 1)" % r1)
print("system store:  velmo-cli / curl = %.2f  (target: at most 0.5)" % r2)
print("auth status / start-up floor   = %.2f  (fastest runs: %.2f; target: at most 1.3)"
      % (r3, res["velmo-cli auth status (logged in)"]["min"] / res["start-up floor"]["min"]))
c1 = cpu("velmo-cli, test CA only") / cpu("curl, test CA only")
c2 = cpu("velmo-cli, system store") / cpu("curl, system store")
print("cpu time ratios: test CA only %.2f, system store %.2f" % (c1, c2))
PY
