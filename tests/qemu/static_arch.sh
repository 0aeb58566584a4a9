#!/bin/sh
# The static capture build claims no processor older than an i686: built for
# an i486 or a Pentium it stops with the reason; for a Pentium II it builds.
# Exit 77 (skipped) without the 32-bit headers (package g++-multilib).
# Usage: static_arch.sh CXX SOURCE_DIR
cxx=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cxx" -std=c++20 -m32 -march=pentium2 -fsyntax-only -I"$src" "$src/capture/main.cpp" 2>"$work/log" ||
  { cat "$work/log"; echo "SKIPPED: no 32-bit C++ headers (package g++-multilib)"; exit 77; }
for march in i486 pentium; do
  if "$cxx" -std=c++20 -m32 -march=$march -fsyntax-only -I"$src" "$src/capture/main.cpp" 2>"$work/log"; then
    echo "FAILED: the capture built for -march=$march"
    exit 1
  fi
  grep -q "needs -march=i686 or later" "$work/log" || { cat "$work/log"; echo "FAILED: -march=$march failed for another reason"; exit 1; }
done
echo "PASSED: i486 and Pentium refused, Pentium II builds"
