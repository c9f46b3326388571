#!/bin/sh
# Fails when a program's unwind table holds an entry of length zero. The lookup of the entry for
# an address can land on such an entry when another function begins at the same address, and an
# exception passing through that function then ends the program instead of reaching its handler.
# Usage: check_unwind_tables.sh READELF PROGRAM...
set -eu
readelf=$1
shift
status=0
for program in "$@"; do
  empty=$("$readelf" --debug-dump=frames "$program" 2>/dev/null |
    grep -E ' FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\1$' || true)
  if [ -n "$empty" ]; then
    echo "$program: unwind entries of length zero:"
    echo "$empty"
    status=1
  fi
done
exit $status
