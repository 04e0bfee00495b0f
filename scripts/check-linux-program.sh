#!/usr/bin/env bash
# Checks a Linux executable as the package ships it: it asks for no glibc
# symbol version newer than 2.31, needs no shared library beyond the C
# library (libpthread is a part of it before glibc 2.34; on arm64
# the stack protector's guard value lives in the dynamic loader), and has no
# symbol table.
#   scripts/check-linux-program.sh EXECUTABLE...
set -euo pipefail

status=0
for exe in "$@"; do
  newest=$(readelf -W --dyn-syms "$exe" | grep -o '@GLIBC_[0-9.]*' | sed 's/@GLIBC_//' | sort -V | tail -1)
  if [ -z "$newest" ] || [ "$(printf '%s\n' "$newest" 2.31 | sort -V | tail -1)" != 2.31 ]; then
    echo "$exe: asks for glibc ${newest:-(none found)}, newer than 2.31:" >&2
    readelf -W --dyn-syms "$exe" | grep -E '@GLIBC_2\.(3[2-9]|[4-9][0-9])' >&2 || true
    status=1
  fi
  needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -x -E 'libc\.so\.6|libpthread\.so\.0|ld-linux-[a-z0-9-]+\.so\.[12]' || true)
  if [ -n "$needed" ]; then
    echo "$exe: needs libraries beyond the C library: $needed" >&2
    status=1
  fi
  if readelf -S -W "$exe" | grep -q -E '\] \.symtab '; then
    echo "$exe: is not stripped" >&2
    status=1
  fi
  [ $status -ne 0 ] || echo "$exe: glibc $newest at most, C library only, stripped"
done
exit $status
