# Sourced by the first run and the benchmarks (from the repository's root,
# after the build): starts the sandbox gateway on a free loopback port and
# stops it again.
#
#   start_sandbox WORKDIR [sandbox options...]   sets sandbox_pid, sandbox_url
#   stop_sandbox                                 for the caller's exit trap

sandbox_pid=
sandbox_url=

# The salt this build was made with: the sandbox checks every signature with it.
build_salt() {
  sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' build/CMakeCache.txt
}

start_sandbox() {
  local work=$1
  shift
  VELMO_SIGNING_SALT=$(build_salt) /usr/bin/python3 sandbox/sandbox_gateway.py --port 0 "$@" >"$work/sandbox.json" &
  sandbox_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/sandbox.json" ] && break
    kill -0 "$sandbox_pid" 2>/dev/null || { echo "the sandbox gateway did not start" >&2; return 1; }
    sleep 0.05
  done
  sandbox_url=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["url"])' "$work/sandbox.json")
}

stop_sandbox() {
  if [ -n "$sandbox_pid" ]; then
    kill "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
  fi
}
