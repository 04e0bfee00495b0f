#!/usr/bin/env bash
# Builds (once) and prints the folder of OpenSSL's static libraries for one
# macOS target, from Debian's own source package of the OpenSSL the Linux
# programs link (libssl-dev's version), cross-compiled with Zig:
#   scripts/macos-openssl.sh arm64|x86_64
# The folder, sysroot/macos-openssl-VERSION/TARGET with include/ and lib/,
# is kept like the Debian 11 roots (git-ignored), so later runs are instant;
# a new Debian version is a new folder. Needs scripts/setup-macos.sh first.
#
# OpenSSL is configured as small as the program needs: static, no engines,
# no loadable modules or DSO support, no legacy provider. Zig's macOS
# headers have no CommonCrypto, so OPENSSL_NO_APPLE_CRYPTO_RANDOM makes
# OpenSSL take its seed the Unix way: without DSO support it does not look
# getentropy up at run time, and reads /dev/urandom (rand_unix.c).
#
# The libraries depend only on the sources and these settings, not on the
# folder they are built in: the build runs inside the source tree, so the
# compiler sees relative file names, and Zig is found on PATH, so the
# compiler line that OpenSSL records names no folder of this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
  arm64) zig_target=aarch64-macos.11.0 openssl_target=darwin64-arm64 ;;
  x86_64) zig_target=x86_64-macos.11.0 openssl_target=darwin64-x86_64 ;;
  *) echo "usage: $0 arm64|x86_64" >&2; exit 2 ;;
esac
fail() { echo "macos-openssl.sh: $*" >&2; exit 1; }

version=$(dpkg-query -W -f='${source:Version}' "libssl-dev:$(dpkg --print-architecture)" 2>/dev/null) || true
[ -n "$version" ] || fail "libssl-dev is not installed (scripts/setup-deps.sh)"
# Built already, from the source package or from its upstream tarball alone.
for out in "$PWD/sysroot/macos-openssl-$version/$1" "$PWD/sysroot/macos-openssl-$version-upstream/$1"; do
  if [ -f "$out/.complete" ]; then
    echo "$out"
    exit 0
  fi
done
zig=$(scripts/macos-zig.sh)
[ -x "$zig" ] || fail "no Zig at $zig (scripts/setup-macos.sh)"

work=$PWD/sysroot/macos-openssl-$version-$1.tmp
rm -rf "$work"
mkdir -p "$work/download"
trap 'rm -rf "$work"' EXIT
# apt-get source checks every file against the archive's source index. A
# security update's .dsc and Debian changes may not be served while its
# upstream tarball is: then that tarball alone, checked the same way, is
# built, and the folder's name says so.
(cd "$work/download" && apt-get source --download-only -qq "openssl=$version" >&2) || true
upstream=${version#*:}
upstream=${upstream%%-*}
dsc=openssl_${version#*:}.dsc
orig=openssl_$upstream.orig.tar.gz
if [ -f "$work/download/$dsc" ]; then
  (cd "$work/download" && dpkg-source --no-check -x "$dsc" ../src >&2)
  out=$PWD/sysroot/macos-openssl-$version/$1
  echo "macos-openssl.sh: OpenSSL $version for $1, from Debian's source package" >&2
elif [ -f "$work/download/$orig" ]; then
  mkdir -p "$work/src"
  tar -xzf "$work/download/$orig" -C "$work/src" --strip-components=1
  out=$PWD/sysroot/macos-openssl-$version-upstream/$1
  echo "macos-openssl.sh: OpenSSL $upstream for $1, from the upstream tarball of Debian's $version (its .dsc is not served)" >&2
else
  fail "apt-get source openssl=$version got neither the source package nor its upstream tarball (is the deb-src entry there? scripts/setup-macos.sh)"
fi

cd "$work/src"
export PATH=$(dirname "$zig"):$PATH
# Zig keeps its compiled C runtime pieces in a cache of its own, beside
# the one the program's builds use.
export ZIG_GLOBAL_CACHE_DIR=${ZIG_GLOBAL_CACHE_DIR:-$HOME/.cache/zig}
export SOURCE_DATE_EPOCH=0
env -u CFLAGS -u CPPFLAGS -u LDFLAGS CC="zig cc -target $zig_target" AR="zig ar" RANLIB="zig ranlib" \
  ./Configure "$openssl_target" --prefix=/usr/local --openssldir=/etc/ssl \
  no-shared no-tests no-engine no-dso no-legacy no-module -DOPENSSL_NO_APPLE_CRYPTO_RANDOM >&2
make -s -j "${VELMO_MACOS_JOBS:-$(nproc)}" build_libs >&2
mkdir -p "$work/result/lib" "$work/result/include"
cp libssl.a libcrypto.a "$work/result/lib/"
cp -R include/openssl "$work/result/include/"
touch "$work/result/.complete"
cd /
mkdir -p "$(dirname "$out")"
rm -rf "$out"
mv "$work/result" "$out"
echo "$out"
