#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each briefly: first over the
# inputs kept in fuzz/regressions, then fuzzing from fuzz/corpus for the given
# number of seconds (default 20). New inputs go to a scratch folder, not into
# the corpus. Fails when a target crashes or breaks one of its invariants; the
# failing input is then left in the build folder (keep it in fuzz/regressions).
#   fuzz/smoke.sh [seconds]      (BUILD_FUZZ names the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build="${BUILD_FUZZ:-build-fuzz}"
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 4 >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in describe merge profile record; do
  fuzzer="$build/fuzz_$target"
  if [ -d "fuzz/regressions/$target" ]; then
    "$fuzzer" fuzz/regressions/"$target"/* 2>"$scratch/$target.log" ||
      { cat "$scratch/$target.log"; exit 1; }
  fi
  mkdir -p "$scratch/$target"
  # A profile seed holds a whole machine: machine.toml and its data files.
  max_len=24000
  [ "$target" = profile ] && max_len=48000
  # The reports start from the reviewed whole reports as well.
  seeds="fuzz/corpus/$target"
  [ "$target" = record ] && seeds="$seeds tests/e2e/expected"
  # shellcheck disable=SC2086
  "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -artifact_prefix="$build/" \
    "$scratch/$target" $seeds 2>"$scratch/$target.log" ||
    { tail -n 40 "$scratch/$target.log"; exit 1; }
  echo "fuzz_$target: $(grep -o 'Done [0-9]* runs' "$scratch/$target.log") in ${seconds} s, no failure"
done
