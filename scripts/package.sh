#!/usr/bin/env bash
# Builds the npm package @vl-ai/velmo-skill as a tarball with `npm pack`,
# from the build outputs of both platforms:
#   scripts/package.sh [--linux DIR] [--windows DIR] [--out DIR]
# (defaults: build, build-win, dist). Both builds must be of the same
# version, which becomes the package's version. Prints the tarball's path.
set -euo pipefail
cd "$(dirname "$0")/.."

linux=build windows=build-win out=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--linux DIR] [--windows DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

version=$(cat "$linux/generated/version.txt")
win_version=$(cat "$windows/generated/version.txt")
if [ "$version" != "$win_version" ]; then
  echo "package.sh: the Linux build is $version, the Windows build $win_version" >&2
  exit 1
fi
for f in "$linux/velmo-cli" "$windows/velmo-cli.exe"; do
  [ -f "$f" ] || { echo "package.sh: $f is missing; build it first" >&2; exit 1; }
done
# The version the program itself reports must be the package's.
said=$(CI=1 HOME=$(mktemp -d) "$linux/velmo-cli" version)
if [ "$said" != "$version" ]; then
  echo "package.sh: $linux/velmo-cli says $said, its build $version" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/native/linux-x64"
sed "s/@VERSION@/$version/" package/package.json.in >"$stage/package.json"
cp package/install.js package/README.md "$stage/"
cp skill/velmo-skill/SKILL.md "$stage/"
cp -R skill/velmo-skill/references "$stage/"
cp "$windows/velmo-cli.exe" "$stage/bin/velmo-cli.exe"
cp "$linux/velmo-cli" "$stage/native/linux-x64/velmo-cli"
chmod 0755 "$stage/bin/velmo-cli.exe" "$stage/native/linux-x64/velmo-cli"

mkdir -p "$out"
out=$(cd "$out" && pwd)
name=$(cd "$stage" && npm pack --silent --ignore-scripts --pack-destination "$out")
echo "$out/$name"
