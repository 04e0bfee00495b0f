#!/usr/bin/env bash
# Writes cmake/hot-functions.txt, the functions that start-up and an HTTPS
# request run, start-up's first, which lld lays out side by side in the
# Linux x86-64 program so that a run maps fewer pages of it. Run by hand
# after changes to what start-up or a request calls, and commit the list;
# the build only reads it, and the test of tests/layout fails when the list
# names a function the program no longer has.
#   scripts/hot-functions.sh [BUILD_DIR]     (default: build-hot-functions)
# The program is built as the release builds it (against the Debian 11
# root), but linked in the default order and with its symbol table, and the
# commands below are run under callgrind in a throwaway home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-hot-functions}
list=$PWD/cmake/hot-functions.txt

for tool in valgrind openssl nm /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "hot-functions.sh: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done
sysroot=$(./scripts/bullseye-root.sh amd64)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF -DVELMO_STRIP=OFF \
  -DVELMO_HOT_FUNCTIONS= -DVELMO_GLIBC_SYSROOT="$sysroot" >/dev/null
ninja -C "$build" velmo-cli >&2
exe=$PWD/$build/velmo-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-hot.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/tmp" "$work/out"

n=0
run() {  # NAME=value words for the environment first, then the program's arguments
  n=$((n + 1)) status=0
  local vars=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do vars+=("$1"); shift; done
  env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home/tmp" CI=true VELMO_CLI_NO_UPDATE_CHECK=1 "${vars[@]}" \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/out/$(printf %02d $n).out" \
    "$exe" "$@" >/dev/null 2>&1 || status=$?
}
# A request that fails runs other functions than one that works, and the
# list would then differ from build to build: the searches must work.
must_run() {
  local status=0
  run "$@"
  if [ "$status" -ne 0 ]; then
    echo "hot-functions.sh: the layout run '${*: -2}' failed with status $status" >&2
    exit 1
  fi
}
# The commands agents start most, then a search over HTTPS on loopback
# with each kind of trust (a named CA file, a hashed folder), against a
# server that answers every POST with the same body.
run version
run --help
run --nosuch
run auth status
run music search --help
tls=$work/tls
mkdir -p "$tls/store"
./scripts/throwaway-ca.sh "$tls" "velmo-cli layout CA"
cp "$tls/ca.pem" "$tls/store/"
openssl rehash "$tls/store" >/dev/null 2>&1
/usr/bin/python3 - "$tls" >"$work/port" <<'PY' &
import http.server, os, ssl, sys
class Answer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = b'{"errcode":0,"errmsg":"","data":{"keyword":"night","page":1,"size":20,"total":0,"songs":[]}}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(os.path.join(sys.argv[1], "server.pem"), os.path.join(sys.argv[1], "server.key"))
server.socket = tls.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/port" ] && break; sleep 0.05; done
if [ ! -s "$work/port" ]; then
  echo "hot-functions.sh: the layout run's HTTPS server did not start within 30 seconds" >&2
  exit 1
fi
url=https://localhost:$(cat "$work/port")
must_run VELMO_CLI_GATEWAY_URL="$url" auth set-secret layout
must_run VELMO_CLI_GATEWAY_URL="$url" SSL_CERT_FILE="$tls/ca.pem" music search night
must_run VELMO_CLI_GATEWAY_URL="$url" SSL_CERT_DIR="$tls/store" music search night

# Every function by its linker name that the program itself defines (not
# those of the shared C library and the loader, nor callgrind's marks of a
# recursion, "name'2"): those of start-up, then the request's others, each
# part sorted by name. The order in which callgrind lists them moves with
# where the program and its folders lie, and that of a request's first
# calls with the helper thread and the socket; sorted, the same program
# gives the same list wherever it is built.
nm --defined-only "$exe" | awk '{ print $3 }' | LC_ALL=C sort -u >"$work/defined.txt"
names() {  # callgrind names a function in full once per file and by number after that
  local f
  for f in "$@"; do
    [ -f "$f" ] && sed -n -E "s/^c?fn=\([0-9]+\) (.+)\$/\1/p" "$f"
  done | sed -E "s/'[0-9]+\$//" | LC_ALL=C sort -u | LC_ALL=C comm -12 - "$work/defined.txt"
}
names "$work"/out/0[1-5].out >"$work/start.txt"
names "$work"/out/0[6-9].out | { grep -v -x -F -f "$work/start.txt" || true; } >"$work/request.txt"
{
  echo "# The functions start-up and an HTTPS request run, start-up's first, for lld to"
  echo "# lay out side by side. Written by scripts/hot-functions.sh; do not edit."
  cat "$work/start.txt" "$work/request.txt"
} >"$list"
echo "$list: $(wc -l <"$work/start.txt") start-up and $(wc -l <"$work/request.txt") request functions" >&2
