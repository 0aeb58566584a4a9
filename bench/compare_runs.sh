#!/usr/bin/env bash
# Whole-process timings, run side by side: each pair of commands is run in
# turns (A, B, A, B, ...) so that both see the same load, and the ratio of
# their medians is printed.
#
#   bench/compare_runs.sh [BUILD] [RUNS]     (default: build, 21 runs)
#
# - hmtalvik '*' against lspci -F <the same dump> -vvvnn, hmtalvik -t '*'
#   against lspci -F <dump> -nn, on the captured ICH9 PC (16 functions) and
#   on profiles of 256, 2048 and 8192 functions made from its spaces;
# - a whole `hminfo R.TXT /NOVIEW` on the default profile against the floor
#   of its process structure (floor_run: parse one TOML file, start three
#   copies of itself) and against one `hmtalvik -t '*'`;
# - the same run traced (HMPC_TRACE) against untraced.
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
command -v lspci >/dev/null || { echo "compare_runs: lspci is not installed (pciutils)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/hmpc-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/kit"
# HMINFO as a technician runs it: from a folder holding the DOS tools.
for tool in "$build/dos/"*; do ln -s "$tool" "$scratch/kit/"; done

# Microseconds one run of "$@" takes from $scratch/kit, output dropped.
elapsed() {
  local start=$EPOCHREALTIME
  (cd "$scratch/kit" && exec "$@") >/dev/null 2>&1 </dev/null || {
    echo "compare_runs: failed: $*" >&2
    exit 1
  }
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare LABEL -- COMMAND A... -- COMMAND B...: medians and A/B.
compare() {
  local label=$1
  shift 2
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local ta=() tb=()
  for ((i = 0; i < runs; ++i)); do
    ta+=("$(elapsed "${a[@]}")")
    tb+=("$(elapsed "${b[@]}")")
  done
  local ma mb
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" \
    'BEGIN { printf "%-44s %9.2f ms %9.2f ms %7.2fx\n", l, a / 1000, b / 1000, a / b }'
}

talvik=$build/dos/TALVIK/HMTALVIK.EXE
printf '%-44s %12s %12s %8s\n' "comparison ($runs runs each)" "A" "B" "A/B"
for functions in 16 256 2048 8192; do
  profile=$source_dir/machines/q35-p3
  if [ "$functions" != 16 ]; then
    profile=$scratch/profile-$functions
    "$build/bench/make_large_profile" "$source_dir/machines/q35-p3" "$functions" "$profile"
  fi
  dump=$profile/pci/lspci-xxx.txt
  compare "hmtalvik '*' / lspci -vvvnn, $functions functions" -- \
    env HMPC_MACHINE="$profile" "$talvik" '*' -- lspci -F "$dump" -vvvnn
  compare "hmtalvik -t '*' / lspci -nn, $functions functions" -- \
    env HMPC_MACHINE="$profile" "$talvik" -t '*' -- lspci -F "$dump" -nn
done

default=$source_dir/machines/default
export HMPC_MACHINE=$default
compare "hminfo R.TXT /NOVIEW / floor" -- ./HMINFO.EXE R.TXT /NOVIEW -- \
  "$build/bench/floor_run" "$default/machine.toml"
compare "hminfo R.TXT /NOVIEW / hmtalvik -t '*'" -- ./HMINFO.EXE R.TXT /NOVIEW -- \
  "$talvik" -t '*'
compare "hminfo traced / untraced" -- env HMPC_TRACE="$scratch/trace.txt" ./HMINFO.EXE R.TXT \
  /NOVIEW -- ./HMINFO.EXE R.TXT /NOVIEW
