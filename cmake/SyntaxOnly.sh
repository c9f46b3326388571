#!/usr/bin/env bash
# Compiler launcher of the units checked with -fsyntax-only:
#   SyntaxOnly.sh [--if-changed LIST] COMMAND...
# Runs COMMAND (ccache and the compiler) and, when the check passes, leaves the empty object the
# front end does not write, so that the build tool counts the unit as done until it or a header
# it includes changes.
# With --if-changed the unit is checked only when its source or a header it includes is among
# the files LIST names (absolute paths, one a line): the preprocessor lists those at a small part
# of the check's cost. Used for the sources that are checked whether they changed or not.
changed=
if [ "$1" = "--if-changed" ]; then
  changed=$2
  shift 2
fi
out=
depfile=
preprocess=()
take=
for arg in "$@"; do
  case $take in
    -o) out=$arg; arg=/dev/null ;;
    -MF) depfile=$arg ;;
  esac
  take=$arg
  preprocess+=("$arg")
done
check=1
if [ -n "$changed" ] && [ -n "$depfile" ] && "${preprocess[@]}" -E 2>/dev/null; then
  # The dependency file: "target: source header \<newline> header ...".
  sed -e 's/^[^:]*://' -e 's/\\$//' "$depfile" | tr -s ' \t' '\n\n' | grep -v '^$' |
    xargs realpath -m -- 2>/dev/null | grep -qxFf "$changed" || check=
fi
if [ -n "$check" ]; then "$@" || exit; fi
if [ -n "$out" ]; then : >"$out"; fi
