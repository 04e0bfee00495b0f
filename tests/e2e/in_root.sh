#!/bin/sh
# Runs a program inside another root folder (the Debian 11 root of
# scripts/test-debian11.sh), from the folder it was started in and with the
# environment it was given:   in_root.sh ROOT PROGRAM ARGS...
# IN_ROOT_SET_ENV=NAME=value sets one more variable for the program alone,
# not for the shells and chroot on the way. Each of them replaces itself, so
# the program keeps this process's id.
root=$1
shift
exec /usr/sbin/chroot "$root" /bin/sh -c \
  'cd "$0" || exit 127; if [ -n "$IN_ROOT_SET_ENV" ]; then exec /usr/bin/env "$IN_ROOT_SET_ENV" "$@"; fi; exec "$@"' \
  "$(pwd)" "$@"
