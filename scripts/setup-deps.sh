#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

# --- The package test's tools (npm, strace, verdaccio, cmd-shim): their own
# script, which installs what it needs by itself.
"$(dirname "$0")/setup-npm-tools.sh"
# ---

packages=(
  cmake ninja-build g++ lld pkg-config
  libssl-dev nlohmann-json3-dev libgtest-dev
  python3 python3-pytest python3-cryptography python3-qrcode openssl curl
  g++-mingw-w64-x86-64 wine wine64
  bash zsh fish
  clang libclang-rt-dev
  hyperfine time valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
