#!/usr/bin/env bash
# The first run: builds velmo-cli and shows the whole program working against
# the local sandbox gateway, in a throwaway home folder (nothing of yours is
# read or written, and no update check goes out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build velmo-cli >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-first-run.XXXXXX")
source sandbox/start.sh
cleanup() {
  stop_sandbox
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/home" "$work/tmp"
start_sandbox "$work"
url=$sandbox_url

# Only what the program needs: a fresh home and temp folder, the sandbox's
# address, and CI=true so no npm query is made at start-up.
run_env=(env -i PATH="$PATH" HOME="$work/home" TMPDIR="$work/tmp" LANG=C.UTF-8 CI=true
         VELMO_CLI_GATEWAY_URL="$url")

bold=; dim=; reset=
if [ -t 1 ]; then bold=$'\e[1m'; dim=$'\e[2m'; reset=$'\e[0m'; fi

# Prints the command line, runs it, and leaves its standard output in $out.
out=
velmo() {
  local shown=velmo-cli arg
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./:=,-]+$ ]]; then shown+=" $arg"; else shown+=" '$arg'"; fi
  done
  printf '\n%s$ %s%s\n' "$bold" "$shown" "$reset"
  local status=0
  out=$("${run_env[@]}" "$root/build/velmo-cli" "$@") || status=$?
  printf '%s\n' "$out"
  if [ "$status" -ne 0 ]; then printf '%s(exit status %d)%s\n' "$dim" "$status" "$reset"; return "$status"; fi
}
note() { printf '%s# %s%s\n' "$dim" "$*" "$reset"; }
field() { /usr/bin/python3 -c "$1" "$out"; }

echo
note "build/velmo-cli $("${run_env[@]}" "$root/build/velmo-cli" version), shown as velmo-cli, against the sandbox gateway at $url"
note "home folder for this run: $work/home (removed afterwards)"

velmo auth login
img=$(field 'import json,sys; print(json.loads(sys.argv[1])["qrcode_img_path"])')
note "the QR code is in $img ($(wc -c <"$img") bytes of PNG); the sandbox scans it for you"

for _ in 1 2 3 4 5; do
  velmo auth status
  status=$(field 'import json,sys; print(json.loads(sys.argv[1]).get("status", ""))')
  [ "$status" = success ] && break
done

velmo music search night
songs=$(field 'import json,sys; print(",".join(str(s["mix_song_id"]) for s in json.loads(sys.argv[1])["data"]["songs"]))')

velmo music charts 31001 --size 5
velmo music recommend guess -n 3
velmo music create-playlist "Late Night Mix" --songs "$songs"
velmo music stats
velmo auth status
velmo auth logout

echo
note "all done. Try it yourself: see \"Sandbox gateway\" in README.md"
