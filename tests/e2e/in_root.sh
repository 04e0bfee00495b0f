#!/bin/sh
# Runs a program inside another root folder (the Debian 11 root of
# scripts/test-debian11.sh), from the folder it was started in and with the
# environment it was given:   in_root.sh ROOT PROGRAM ARGS...
# chroot and both shells replace themselves, so the program keeps this
# process's id.
root=$1
shift
exec chroot "$root" /bin/sh -c 'cd "$0" && exec "$@"' "$(pwd)" "$@"
