#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: apt-get update runs only when something is missing.
set -euo pipefail

# --- The package test's tools (npm, strace, verdaccio, cmd-shim): their own
# script, which installs what it needs by itself.
"$(dirname "$0")/setup-npm-tools.sh"
# ---

# --- The macOS cross build's tools (Zig from npm, the deb-src entry for
# OpenSSL's source): their own script.
"$(dirname "$0")/setup-macos.sh"
# ---

packages=(
  cmake ninja-build g++ lld pkg-config
  libssl-dev nlohmann-json3-dev libgtest-dev
  g++-aarch64-linux-gnu libssl-dev:arm64 qemu-user qemu-user-binfmt
  debootstrap binutils
  python3 python3-pytest python3-cryptography python3-qrcode openssl curl
  g++-mingw-w64-x86-64 wine wine64 tmux
  bash zsh fish
  clang libclang-rt-dev
  hyperfine time valgrind
  nginx            # the request benchmark's HTTPS peer
  squid tinyproxy  # real proxies for the tunnel tests
  iproute2 nftables  # network namespaces with unreachable and black-holed peers
)

# The aarch64 program links arm64 OpenSSL from Debian's multiarch packages.
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
new_architecture=
if ! dpkg --print-foreign-architectures | grep -q -x arm64; then
  $sudo dpkg --add-architecture arm64
  new_architecture=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ -z "$new_architecture" ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
