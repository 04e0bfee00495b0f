#!/usr/bin/env bash
# Makes the release from this checkout in one go: the x86-64 and aarch64
# Linux programs (against the Debian 11 C library), the Windows program and
# the arm64 and x86-64 macOS programs (with Zig, against OpenSSL built from
# Debian's source), all five built with the signing salt of the real
# gateway, checked as they ship and packed into dist/vl-ai-velmo-skill-X.Y.Z.tgz. Prints the
# tarball's path and then its sha512 in npm's integrity form, the value
# `npm view @vl-ai/velmo-skill@X.Y.Z dist.integrity` shows once published.
#   VELMO_SIGNING_SALT=… scripts/release.sh [--build DIR] [--out DIR]
# (defaults: build-release, dist). The same commit and salt give the same
# tarball, byte for byte, in any folder, at any time, for any user.
# Everything but the two lines goes to standard error; the first step that
# fails ends the run with a message naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-release out=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: VELMO_SIGNING_SALT=… $0 [--build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

fail() { echo "release.sh: $*" >&2; exit 1; }

# The salt is the one setting a release cannot take from the sources: the
# committed default belongs to development builds and must never ship.
salt=${VELMO_SIGNING_SALT:-}
[ -n "$salt" ] || fail "VELMO_SIGNING_SALT is not set; a release is built with the real gateway's signing salt, taken from the environment"
[[ $salt =~ ^[A-Za-z0-9]{26}$ ]] || fail "VELMO_SIGNING_SALT must be 26 ASCII letters and digits"
dev_salt=$(sed -n 's/^set(VELMO_SIGNING_SALT "\([A-Za-z0-9]*\)".*/\1/p' CMakeLists.txt)
[ "$salt" != "$dev_salt" ] || fail "VELMO_SIGNING_SALT is the development salt, which never ships"

# The programs the release runs, all named at once before anything is built.
# debootstrap only while a Debian 11 root is still to be made.
tools=(cmake ninja g++ ld.lld aarch64-linux-gnu-g++ x86_64-w64-mingw32-g++-posix qemu-aarch64 readelf npm openssl base64)
for arch in amd64 arm64; do
  [ -f "sysroot/bullseye-$arch/.complete" ] || { tools+=(debootstrap); break; }
done
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || fail "missing ${missing[*]}: scripts/setup-deps.sh installs them"

# Runs one step with its output on standard error; a failure names the step.
step() {
  local what=$1
  shift
  echo "== $what" >&2
  "$@" >&2 || fail "$what failed"
}

# One program: a fresh configuration of its build folder every time, so that
# nothing an earlier run left in the cache (another salt, another version)
# reaches the release, and without the compiler settings of the builder's
# environment, which would make another program of the same sources.
build_program() {
  local dir=$1
  shift
  env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    cmake --fresh -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
    --no-warn-unused-cli -DVELMO_SIGNING_SALT="$salt" "$@" >/dev/null &&
    ninja -C "$dir" velmo-cli
}

# The aarch64 program cannot run here; under qemu, with the Debian 11 root's
# C library, it must report the version it was built as.
check_arm64_version() {
  local said
  said=$(CI=1 HOME=$(mktemp -d) qemu-aarch64 -L "$arm64_root" "$build/linux-aarch64/velmo-cli" version) || return 1
  [ "$said" = "$(cat "$build/linux-aarch64/generated/version.txt")" ] ||
    { echo "$build/linux-aarch64/velmo-cli says $said" >&2; return 1; }
}

amd64_root=$(./scripts/bullseye-root.sh amd64) || fail "no Debian 11 root for amd64"
arm64_root=$(./scripts/bullseye-root.sh arm64) || fail "no Debian 11 root for arm64"

step "building the Linux x86-64 program" build_program "$build/linux-x86_64" \
  -DVELMO_GLIBC_SYSROOT="$amd64_root"
step "building the Linux aarch64 program" build_program "$build/linux-aarch64" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DVELMO_GLIBC_SYSROOT="$arm64_root"
step "building the Windows program" build_program "$build/windows" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
./scripts/setup-macos.sh >&2 || fail "cannot set up the macOS build (scripts/setup-macos.sh)"
openssl_arm64=$(./scripts/macos-openssl.sh arm64) || fail "no OpenSSL for macOS arm64"
openssl_x86_64=$(./scripts/macos-openssl.sh x86_64) || fail "no OpenSSL for macOS x86-64"
step "building the macOS arm64 program" build_program "$build/macos-arm64" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-macos.cmake -DVELMO_MACOS_OPENSSL="$openssl_arm64"
step "building the macOS x86-64 program" build_program "$build/macos-x86_64" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-macos.cmake -DVELMO_MACOS_OPENSSL="$openssl_x86_64"
step "checking the Linux programs as they ship" \
  ./scripts/check-linux-program.sh "$build/linux-x86_64/velmo-cli" "$build/linux-aarch64/velmo-cli"
step "checking the aarch64 program's version" check_arm64_version
step "checking the macOS programs as they ship" ./scripts/check-macos-program.py "$salt" \
  arm64="$build/macos-arm64/velmo-cli" x86_64="$build/macos-x86_64/velmo-cli"

# package.sh checks that the five builds are of one version and that the
# x86-64 program reports it.
echo "== packing" >&2
tarball=$(./scripts/package.sh --linux "$build/linux-x86_64" --linux-arm64 "$build/linux-aarch64" \
  --windows "$build/windows" --macos-arm64 "$build/macos-arm64" --macos-x86_64 "$build/macos-x86_64" \
  --out "$out") || fail "packing failed"
integrity=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0) || fail "cannot read $tarball"
echo "$tarball"
echo "$integrity"
