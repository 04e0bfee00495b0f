#!/usr/bin/env bash
# Runs the end-to-end suite against a Linux program (default: build/velmo-cli)
# inside a Debian 11 root, the oldest C library (glibc 2.31) it is built for,
# together with the test of exceptions and threads built beside it. pytest
# and the fake gateway stay on this machine; each run of the program enters
# the root (tests/e2e/in_root.sh). A private mount namespace shows the root
# this machine's /tmp (the tests' home folders), this checkout (the program
# and the stand-in npm) and /dev and /proc, at the same paths; the mounts end
# with the run. Needs root (or sudo). Extra arguments go to pytest.
#   scripts/test-debian11.sh [--build DIR] [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ "${1:-}" = --build ]; then build=$2; shift 2; fi
root=$(./scripts/bullseye-root.sh amd64)
if [ "$(id -u)" -ne 0 ]; then sudo="sudo --preserve-env"; else sudo=; fi

salt=$(sed -n 's/^VELMO_SIGNING_SALT:STRING=//p' "$build/CMakeCache.txt")
export VELMO_CLI_EXE="$PWD/$build/velmo-cli" VELMO_CLI_RUNNER="$PWD/tests/e2e/in_root.sh $root"
export VELMO_SIGNING_SALT="$salt" VELMO_BUILD_DIR="$PWD/$build" ROOT_DIR="$root" CHECKOUT="$PWD"
export UNWIND_TEST="$PWD/$build/unwind-test"
# shellcheck disable=SC2016
$sudo unshare --mount --propagation private /bin/bash -euo pipefail -c '
  mount --rbind /dev "$ROOT_DIR/dev"
  mount -t proc proc "$ROOT_DIR/proc"
  mount --bind /tmp "$ROOT_DIR/tmp"
  mkdir -p "$ROOT_DIR$CHECKOUT"
  mount --bind "$CHECKOUT" "$ROOT_DIR$CHECKOUT"
  echo "== Inside Debian 11: $(chroot "$ROOT_DIR" /usr/bin/ldd --version | head -1)"
  if [ -x "$UNWIND_TEST" ]; then
    $VELMO_CLI_RUNNER "$UNWIND_TEST" && echo "unwind-test: exceptions and threads work"
  fi
  # The time limit of the package manager query does not depend on the C
  # library; the run on this machine covers it.
  /usr/bin/python3 -m pytest -q -p no:cacheprovider -rs tests/e2e \
    --deselect tests/e2e/test_update.py::test_slow_npm_is_killed_after_nine_seconds "$@"
' bash "$@"
