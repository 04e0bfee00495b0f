#!/usr/bin/env bash
# Builds the npm package @vl-ai/velmo-skill as a tarball with `npm pack`,
# from the build outputs of each platform:
#   scripts/package.sh [--linux DIR] [--linux-arm64 DIR] [--windows DIR]
#                      [--macos-arm64 DIR] [--macos-x86_64 DIR] [--out DIR]
#                      [--without linux-arm64]
# (defaults: build, build-arm64, build-win, build-macos-arm64,
# build-macos-x86_64, dist). A package needs all five programs: a missing one
# stops it, unless it is the aarch64 Linux program and is left out by name
# (a package for x86-64 machines only, for trying it out).
# All builds must be of the same version, which becomes the package's
# version. Prints the tarball's path. The tarball depends only on the files
# packed: npm fixes the times and owners, and the permissions are set here,
# whatever the umask they were made with.
#
# The command is bin/velmo-cli.exe, the Windows program, with a shell script
# in the bytes Windows does not read, which Linux and macOS shells run: it
# follows the links to the file one at a time (macOS 11's readlink has no
# -f), relative ones as package managers make them and absolute ones, and
# starts
# bin/velmo-cli.exe-$(uname)-$(uname -m), the program for the system and
# machine, so the command works also when the package manager does not run
# the install script. Windows reads only the "MZ" magic and the offset at
# 0x3C of the DOS header, and never runs the DOS stub after it (0x40 up to
# that offset): the script's first line lies in bytes 0 to 59 and ends
# inside a quoted word that runs over the offset's bytes into the stub,
# where the script goes on. No NUL comes before the first line feed, so
# shells take the file for a script.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: $0 [--linux DIR] [--linux-arm64 DIR] [--windows DIR] [--macos-arm64 DIR] [--macos-x86_64 DIR] [--out DIR] [--without linux-arm64]"
linux=build linux_arm64=build-arm64 windows=build-win out=dist
macos_arm64=build-macos-arm64 macos_x86_64=build-macos-x86_64
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=$2; shift 2 ;;
    --linux-arm64) linux_arm64=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --macos-arm64) macos_arm64=$2; shift 2 ;;
    --macos-x86_64) macos_x86_64=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --without)
      # The Windows program is the package's command and the x86-64 one
      # tells the package's version: only the aarch64 program may go.
      [ "${2:-}" = linux-arm64 ] || { echo "package.sh: only linux-arm64 can be left out, not ${2:-nothing}" >&2; exit 2; }
      linux_arm64=; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

# Each Linux and macOS program by the names `uname` and `uname -m` give its
# system and machine, and the cpu names the package manager knows them by.
programs=("$windows/velmo-cli.exe" "$linux/velmo-cli" "$macos_arm64/velmo-cli" "$macos_x86_64/velmo-cli")
names=(Linux-x86_64 Darwin-arm64 Darwin-x86_64) cpus='"x64", "arm64"'
dirs=("$linux" "$macos_arm64" "$macos_x86_64")
if [ -n "$linux_arm64" ]; then
  programs+=("$linux_arm64/velmo-cli")
  names+=(Linux-aarch64)
  dirs+=("$linux_arm64")
fi
for f in "${programs[@]}"; do
  [ -f "$f" ] && continue
  hint=
  [ "$f" != "$linux_arm64/velmo-cli" ] || hint=", or leave it out with --without linux-arm64"
  echo "package.sh: $f is missing; build it first$hint" >&2
  exit 1
done
version=$(cat "$linux/generated/version.txt")
for dir in "$windows" "${dirs[@]}"; do
  other=$(cat "$dir/generated/version.txt")
  if [ "$other" != "$version" ]; then
    echo "package.sh: the build in $linux is $version, the one in $dir $other" >&2
    exit 1
  fi
done
# The version the program itself reports must be the package's.
said=$(CI=1 HOME=$(mktemp -d) "$linux/velmo-cli" version)
if [ "$said" != "$version" ]; then
  echo "package.sh: $linux/velmo-cli says $said, its build $version" >&2
  exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin"
sed -e "s/@VERSION@/$version/" -e "s/@CPU@/[$cpus]/" package/package.json.in >"$stage/package.json"
cp package/install.js package/README.md "$stage/"
cp skill/velmo-skill/SKILL.md "$stage/"
cp -R skill/velmo-skill/references "$stage/"
cp "$windows/velmo-cli.exe" "$stage/bin/velmo-cli.exe"
for i in "${!names[@]}"; do
  cp "${dirs[$i]}/velmo-cli" "$stage/bin/velmo-cli.exe-${names[$i]}"
done
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/bin/*

# The shell script: its first line over bytes 0 to 59 ("MZ" stays), the
# rest over the DOS stub, up to the offset of the PE header.
# A relative link target goes after the link's folder; an absolute one
# after nothing, which makes a path that starts with "//", the root on
# Linux and macOS.
first='MZ=$0;while Z=`readlink "$MZ"`;do [ "${Z%%/*}" ]||MZ=;: '"'"
rest="';MZ=\${MZ%/*}/\$Z;done;exec \"\$MZ-\$(uname)-\$(uname -m)\" \"\$@\""
pe=$(od -A n -t u4 -j 60 -N 4 "$stage/bin/velmo-cli.exe" | tr -d ' ')
if [ "$(head -c 2 "$stage/bin/velmo-cli.exe")" != MZ ] || [ $((${#first} + 1)) -gt 60 ] ||
   [ $((64 + ${#rest} + 1)) -gt "$pe" ]; then
  echo "package.sh: $windows/velmo-cli.exe has no room for the shell script" >&2
  exit 1
fi
printf '%s\n' "$first" | dd of="$stage/bin/velmo-cli.exe" conv=notrunc status=none
printf '%s\n' "$rest" | dd of="$stage/bin/velmo-cli.exe" bs=1 seek=64 conv=notrunc status=none

mkdir -p "$out"
out=$(cd "$out" && pwd)
name=$(cd "$stage" && npm pack --silent --ignore-scripts --pack-destination "$out")
echo "$out/$name"
