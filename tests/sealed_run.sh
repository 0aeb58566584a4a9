#!/bin/sh
# The tests keep to their own folders: `make test` twice in a row with HOME
# and TMPDIR at empty folders and no XDG_ folder set must leave nothing in
# them; then the end-to-end tests pass 20 times in a row, in parallel, with a
# report of an earlier run (as `make run` leaves one) in the build's DOS
# folder, which they must neither use nor change. The emulated-PC test
# (label qemu) is left to the ordinary run. Run after a build.
# Usage: tests/sealed_run.sh [BUILD]   (JOBS=N as for make test)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-$(nproc)}
[ -f "$build/CMakeCache.txt" ] || { echo "sealed_run: no build in $build" >&2; exit 1; }
outer=$build/sealed-run
rm -rf "$outer"
mkdir -p "$outer/home" "$outer/tmp"
outer=$(cd "$outer" && pwd)
stray=$build/dos/HMINFO.TXT
placed=false
cleanup() {
  rm -rf "$outer"
  if $placed; then rm -f "$stray"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for round in 1 2; do
  echo "sealed_run: make test, round $round, HOME and TMPDIR empty"
  env -u XDG_RUNTIME_DIR -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME \
    HOME="$outer/home" TMPDIR="$outer/tmp" \
    make test BUILD="$build" JOBS="$jobs" CTEST_ARGS="-LE qemu" >"$outer/round$round.log" 2>&1 || {
    tail -50 "$outer/round$round.log"; echo "sealed_run: make test failed (round $round)" >&2; exit 1; }
  left=$(find "$outer/home" "$outer/tmp" -mindepth 1 | head -20)
  [ -z "$left" ] || { echo "sealed_run: make test left in HOME or TMPDIR:" >&2; echo "$left" >&2; exit 1; }
done

if [ ! -e "$stray" ]; then
  printf 'HMINFO of an earlier run\r\n' >"$stray"
  placed=true
fi
before=$(cksum <"$stray")
echo "sealed_run: the end-to-end tests 20 times, $jobs at a time, beside $stray"
ctest --test-dir "$build" -j "$jobs" -L '^e2e$' --repeat until-fail:20 --output-on-failure \
  >"$outer/e2e.log" 2>&1 || { tail -50 "$outer/e2e.log"; echo "sealed_run: an end-to-end test failed" >&2; exit 1; }
[ "$(cksum <"$stray")" = "$before" ] || { echo "sealed_run: a test wrote $stray" >&2; exit 1; }
grep -q "100% tests passed" "$outer/e2e.log" || { cat "$outer/e2e.log"; exit 1; }
echo "sealed_run: nothing left behind; the end-to-end tests passed 20 times"
