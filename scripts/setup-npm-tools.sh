#!/usr/bin/env bash
# What the package test needs beyond the build's Debian packages: npm (the
# one already on PATH, else Debian's), strace (to see which programs a
# command starts), and, from the npm registry into tools/npm/node_modules,
# the local registry verdaccio, npm's Windows shim writer cmd-shim and the
# other package managers the package is installed with (pnpm, bun, yarn 1),
# at the versions pinned in tools/npm/package-lock.json. Install scripts stay
# off: bun's own one only copies its program out of its platform package
# (@oven/bun-linux-*), which the test runs where it lies. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
debian=()
command -v npm >/dev/null 2>&1 || debian+=(npm)
command -v strace >/dev/null 2>&1 || debian+=(strace)
if [ ${#debian[@]} -gt 0 ]; then
  echo "Installing: ${debian[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${debian[@]}" >/dev/null
fi

# npm ci again only when the lock file changed since the last install, or
# a tool has gone missing.
tools=tools/npm
stamp=$tools/node_modules/.installed-lock
if [ -f "$stamp" ] && cmp -s "$stamp" "$tools/package-lock.json" &&
   [ -f "$tools/node_modules/verdaccio/package.json" ] && [ -f "$tools/node_modules/cmd-shim/package.json" ] &&
   [ -f "$tools/node_modules/pnpm/package.json" ] && [ -f "$tools/node_modules/yarn/package.json" ] &&
   [ -f "$tools/node_modules/bun/package.json" ]; then
  exit 0
fi
echo "Installing the package test's npm tools into $tools/node_modules" >&2
(cd "$tools" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >/dev/null)
cp "$tools/package-lock.json" "$stamp"
