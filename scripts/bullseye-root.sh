#!/usr/bin/env bash
# Makes (once) and prints the folder of a Debian 11 (bullseye) root for one
# architecture, kept in sysroot/ (git-ignored) so later runs are instant:
#   scripts/bullseye-root.sh amd64|arm64
# The Linux programs are compiled against its C headers and linked against
# its C library (glibc 2.31), so they run on every glibc from 2.31 on (see
# cmake/glibc-sysroot.cmake). The amd64 root is a whole system: the
# end-to-end suite also runs inside it (scripts/test-debian11.sh). For arm64
# only the files of the packages are needed: debootstrap's first stage
# downloads them and this script unpacks the few a sysroot needs, as running
# an arm64 root's own install scripts would take an emulator.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: $0 amd64|arm64}
root=$PWD/sysroot/bullseye-$arch
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

# debootstrap makes a tree that belongs to root; the rest works in it too.
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$PWD/scripts/bullseye-root.sh" "$@"
fi
rm -rf "$root" "$root.tmp"
mkdir -p sysroot
case $arch in
  amd64)
    # python3 runs the suite's stand-in for npm inside the root.
    debootstrap --variant=minbase --include=libc6-dev,linux-libc-dev,python3 \
      bullseye "$root.tmp" "$mirror" >&2
    ;;
  arm64)
    debootstrap --foreign --arch=arm64 --variant=minbase --include=libc6-dev,linux-libc-dev \
      bullseye "$root.tmp/boot" "$mirror" >&2
    mkdir -p "$root.tmp/files"
    for p in libc6 libc6-dev linux-libc-dev libcrypt1 libcrypt-dev; do
      deb=
      for f in "$root.tmp/boot/var/cache/apt/archives/${p}_"*.deb; do
        if [ -e "$f" ]; then deb=$f; fi
      done
      [ -n "$deb" ] || { echo "bullseye-root.sh: no $p package downloaded" >&2; exit 1; }
      dpkg-deb -x "$deb" "$root.tmp/files"
    done
    rm -rf "$root.tmp/boot"
    # The unpacked tree is the root.
    mv "$root.tmp/files" "$root.tmp.files"
    rmdir "$root.tmp"
    mv "$root.tmp.files" "$root.tmp"
    ;;
  *) echo "bullseye-root.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
# The development links of the C library point at absolute paths, which
# outside a chroot name this machine's libraries; made relative, they stay
# inside the root when it serves as a sysroot.
for d in lib lib64 usr/lib usr/lib64; do
  if [ -d "$root.tmp/$d" ] && [ ! -L "$root.tmp/$d" ]; then
    find "$root.tmp/$d" -maxdepth 2 -type l -lname '/*'
  fi
done | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m -s --relative-to="$(dirname "$link")" "$root.tmp$target")" "$link"
done
touch "$root.tmp/.complete"
mv "$root.tmp" "$root"
echo "$root"
