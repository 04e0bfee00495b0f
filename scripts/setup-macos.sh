#!/usr/bin/env bash
# What the macOS builds need, all from npm and Debian, nothing prebuilt for
# macOS: the cross compiler, Zig's toolchain for Linux x86-64 from its npm
# package (pinned by version and integrity in tools/zig/package-lock.json),
# installed into the git-ignored tools/zig/node_modules; and the deb-src
# entry for Debian's archive, from which scripts/macos-openssl.sh takes
# OpenSSL's source. Idempotent: npm ci runs again only when the lock file
# changed, apt-get update only when the entry is new.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi

tools=tools/zig
stamp=$tools/node_modules/.installed-lock
if ! { [ -f "$stamp" ] && cmp -s "$stamp" "$tools/package-lock.json" && [ -x "$(scripts/macos-zig.sh)" ]; }; then
  echo "Installing Zig into $tools/node_modules" >&2
  (cd "$tools" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
  cp "$tools/package-lock.json" "$stamp"
fi

# apt-get source needs dpkg-source.
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi

# Source entries for the archives this machine already installs from: its
# binary entries again, as deb-src, so no other mirror is named here.
list=/etc/apt/sources.list.d/velmo-deb-src.sources
if [ ! -f "$list" ]; then
  entries=
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    entries=$(sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)
  elif [ -f /etc/apt/sources.list ]; then
    # One-line entries, turned into the same form.
    entries=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) \([^ ]*\) \(.*\)/Types: deb-src\nURIs: \2\nSuites: \3\nComponents: \4\n/p' /etc/apt/sources.list)
  fi
  [ -n "$entries" ] || { echo "setup-macos.sh: no Debian archive entry to take the sources from" >&2; exit 1; }
  printf '%s\n' "$entries" | $sudo tee "$list.tmp" >/dev/null
  $sudo mv "$list.tmp" "$list"
  $sudo apt-get update -qq
fi
