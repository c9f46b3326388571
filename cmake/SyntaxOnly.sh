#!/bin/sh
# Compiler launcher of the units checked with -fsyntax-only: runs the rest of its command line
# (ccache and the compiler) and, when the check passes, leaves the empty object the front end
# does not write, so that the build tool counts the unit as done until it or a header changes.
"$@" || exit
out=
take=
for arg in "$@"; do
  if [ -n "$take" ]; then out=$arg; take=; fi
  if [ "$arg" = "-o" ]; then take=1; fi
done
if [ -n "$out" ]; then : >"$out"; fi
