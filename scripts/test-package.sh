#!/usr/bin/env bash
# The published form, proven with the real npm: packs this build's version
# and a higher one (the same sources built under the next patch version),
# then runs tests/package, which publishes both to a local registry, installs
# the older one globally, installs the skill from it and updates it. Needs
# the Linux builds in build/ and build-arm64/, the Windows build in
# build-win/ (with its wine-launch) and the macOS builds in build-macos-arm64/
# and build-macos-x86_64/.
#
# It also makes the release twice with a salt of its own, here and from a
# copy of the sources at another path, made under another umask: the two
# tarballs must be the same, byte for byte. The copy builds all five
# programs again, as a rebuilding user would: each has its own compiler and
# link.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-npm-tools.sh

current=$(cat build/generated/version.txt)
IFS=. read -r major minor patch <<<"$current"
next="$major.$minor.$((patch + 1))"

echo "== Builds of version $next for the update"
cmake -S . -B build-pkg/next -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
  -DVELMO_GLIBC_SYSROOT="$(./scripts/bullseye-root.sh amd64)" -DVELMO_VERSION_OVERRIDE="$next" >/dev/null
ninja -C build-pkg/next -j "$(nproc)" velmo-cli
cmake -S . -B build-pkg/next-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
  --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DVELMO_GLIBC_SYSROOT="$(./scripts/bullseye-root.sh arm64)" -DVELMO_VERSION_OVERRIDE="$next" >/dev/null
ninja -C build-pkg/next-arm64 -j "$(nproc)" velmo-cli
cmake -S . -B build-pkg/next-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
  --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVELMO_VERSION_OVERRIDE="$next" >/dev/null
ninja -C build-pkg/next-win -j "$(nproc)" velmo-cli
for arch in arm64 x86_64; do
  toolchain=$([ $arch = arm64 ] && echo aarch64 || echo x86_64)-macos.cmake
  cmake -S . -B build-pkg/next-macos-$arch -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF \
    --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/$toolchain \
    -DVELMO_MACOS_OPENSSL="$(./scripts/macos-openssl.sh $arch)" -DVELMO_VERSION_OVERRIDE="$next" >/dev/null
  ninja -C build-pkg/next-macos-$arch -j "$(nproc)" velmo-cli
done

echo "== Packages"
package=$(./scripts/package.sh --linux build --linux-arm64 build-arm64 --windows build-win \
  --macos-arm64 build-macos-arm64 --macos-x86_64 build-macos-x86_64 --out dist)
package_next=$(./scripts/package.sh --linux build-pkg/next --linux-arm64 build-pkg/next-arm64 \
  --windows build-pkg/next-win --macos-arm64 build-pkg/next-macos-arm64 \
  --macos-x86_64 build-pkg/next-macos-x86_64 --out build-pkg/dist)
echo "$package"
echo "$package_next"

echo "== The release, here and from a copy of the sources elsewhere"
# Not the development salt, which the release refuses, and none that any
# other build has: a program that signs with it took it from the release.
salt=ReleaseTest0123456789abcde
release=$(VELMO_SIGNING_SALT=$salt ./scripts/release.sh --build build-pkg/release --out build-pkg/release-dist)
copy=build-pkg/elsewhere/velmo-cli
rm -rf build-pkg/elsewhere
mkdir -p "$copy"
# The sources as they are in this checkout, committed or not; the Debian 11
# roots, the macOS OpenSSL builds and Zig are shared, but seen through the
# copy's own path.
(umask 077 && git ls-files -z --cached --others --exclude-standard |
  tar -c --null -T - -f - | tar -x --no-same-permissions --no-same-owner -C "$copy" -f -)
ln -sfn "$(cd sysroot && pwd -P)" "$copy/sysroot"
ln -sfn "$(cd tools/zig/node_modules && pwd -P)" "$copy/tools/zig/node_modules"
again=$(cd "$copy" && umask 077 && VELMO_SIGNING_SALT=$salt ./scripts/release.sh)
echo "$release"
echo "$again"

echo "== Package tests with the real npm"
VELMO_CLI_EXE="$PWD/build/velmo-cli" VELMO_PACKAGE="$package" VELMO_PACKAGE_NEXT="$package_next" \
  VELMO_RELEASE="$(sed -n 1p <<<"$release")" VELMO_RELEASE_INTEGRITY="$(sed -n 2p <<<"$release")" \
  VELMO_RELEASE_AGAIN="$(sed -n 1p <<<"$again")" VELMO_RELEASE_SALT="$salt" \
  /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/package "$@"
