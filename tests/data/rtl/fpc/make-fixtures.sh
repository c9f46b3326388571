#!/bin/sh
# Regenerates the component-stream fixtures of this folder with Free Pascal (fpc 3.2.2) and our
# own test program. Usage: make-fixtures.sh <build folder>   (test_rtl must be built there)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$here/fixtures.pas" "$work/"
(cd "$work" && fpc -O1 -v0 fixtures.pas >/dev/null)

# Streams of Free Pascal's TWriter, its text form, and one UnicodeString value (tag 21).
"$work/fixtures" write "$work"
"$work/fixtures" floats "$work"
# Streams of ours: the filled root, the same without the floats its text form lacks, our text.
TARVIK_WRITE_RTL_FIXTURES="$work" "$build/tests/test_rtl" --gtest_filter='ComponentStream.WriteFixturesWhenAsked' >/dev/null
# Free Pascal reads ours and writes it again, dumps ours as text, and parses our text.
"$work/fixtures" read "$work/ours-root.bin" "$work/ours-root-fpc.bin"
"$work/fixtures" text "$work/ours-plain.bin" "$work/ours-plain-fpc.txt"
"$work/fixtures" fromtext "$work/ours-root.txt" "$work/ours-root-text-fpc.bin"
# Filer flags and child components, from a text written by hand.
"$work/fixtures" fromtext "$here/children.txt" "$work/children-fpc.bin"

for f in fpc-root.bin fpc-root.txt fpc-uni.bin fpc-floats.bin ours-root.bin ours-root.txt ours-root-fpc.bin \
         ours-plain-fpc.txt ours-root-text-fpc.bin children-fpc.bin; do
    cp "$work/$f" "$here/$f"
done
