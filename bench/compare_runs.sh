#!/usr/bin/env bash
# Whole-process timings, run side by side: each pair of commands is run in
# turns (A, B, A, B, ...) so that both see the same load, and the ratio of
# their medians is printed.
#
#   bench/compare_runs.sh [BUILD] [RUNS]     (default: build, 21 runs)
#
# - hmtalvik '*' against lspci -F <the same dump> -vvvnn, hmtalvik -t '*'
#   against lspci -F <dump> -nn, on the captured ICH9 PC (16 functions), on
#   profiles of 256, 2048 and 8192 functions made from its spaces, and on a
#   sparse one (2048 functions over 256 buses, most device numbers empty);
# - hmtalvik '*' against the floor of a dumper (dump_floor: parse the same
#   dump, print the same bytes), dense and sparse;
# - a whole `hminfo R.TXT /NOVIEW` on the default profile against the floor
#   of its process structure (floor_run: parse one TOML file, start three
#   copies of itself) and against one `hmtalvik -t '*'`;
# - the same run with 50 000 files in one folder of Program Files against
#   the run on the shipped profile, and the stat calls of runs with 48 and
#   24 nested folders there (linear: twice as many past the shipped run's);
# - traced runs (HMPC_TRACE) against untraced: hminfo, and the terse dump of
#   2048 functions.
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
# Leading NAME=VALUE words are settings of that run, set in the shell that
# starts it as a user's shell does: an `env` in front would add a process
# start to one side of a comparison only.
elapsed() {
  local start=$EPOCHREALTIME
  (
    cd "$scratch/kit" || exit
    while [[ $1 == [A-Z]*=* ]]; do export "$1"; shift; done
    exec "$@"
  ) >/dev/null 2>&1 </dev/null || {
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
    'BEGIN { printf "%-52s %9.2f ms %9.2f ms %7.2fx\n", l, a / 1000, b / 1000, a / b }'
}

talvik=$build/dos/TALVIK/HMTALVIK.EXE
q35=$source_dir/machines/q35-p3
printf '%-52s %12s %12s %8s\n' "comparison ($runs runs each)" "A" "B" "A/B"
for functions in 16 256 2048 8192 sparse; do
  profile=$q35
  label="$functions functions"
  if [ "$functions" = sparse ]; then
    profile=$scratch/profile-sparse
    label="sparse: 2048 on 256 buses"
    "$build/bench/make_large_profile" "$q35" 2048 "$profile" 256
  elif [ "$functions" != 16 ]; then
    profile=$scratch/profile-$functions
    "$build/bench/make_large_profile" "$q35" "$functions" "$profile"
  fi
  dump=$profile/pci/lspci-xxx.txt
  compare "hmtalvik '*' / lspci -vvvnn, $label" -- \
    HMPC_MACHINE="$profile" "$talvik" '*' -- lspci -F "$dump" -vvvnn
  compare "hmtalvik -t '*' / lspci -nn, $label" -- \
    HMPC_MACHINE="$profile" "$talvik" -t '*' -- lspci -F "$dump" -nn
done

# The dumper against the least a dumper does: parse the dump, print its report.
for profile in "$scratch/profile-2048" "$scratch/profile-sparse"; do
  HMPC_MACHINE=$profile "$talvik" '*' >"$profile/report.txt" </dev/null
  compare "hmtalvik '*' / dump floor, ${profile##*/profile-}" -- \
    HMPC_MACHINE="$profile" "$talvik" '*' -- \
    "$build/bench/dump_floor" "$profile/pci/lspci-xxx.txt" "$profile/report.txt"
done

compare "hmtalvik -t '*' traced / untraced, 2048 functions" -- \
  HMPC_MACHINE="$scratch/profile-2048" HMPC_TRACE="$scratch/trace.txt" "$talvik" -t '*' -- \
  HMPC_MACHINE="$scratch/profile-2048" "$talvik" -t '*'

default=$source_dir/machines/default
export HMPC_MACHINE=$default
compare "hminfo R.TXT /NOVIEW / floor" -- ./HMINFO.EXE R.TXT /NOVIEW -- \
  "$build/bench/floor_run" "$default/machine.toml"
compare "hminfo R.TXT /NOVIEW / hmtalvik -t '*'" -- ./HMINFO.EXE R.TXT /NOVIEW -- \
  "$talvik" -t '*'
compare "hminfo traced / untraced" -- HMPC_TRACE="$scratch/trace.txt" ./HMINFO.EXE R.TXT \
  /NOVIEW -- ./HMINFO.EXE R.TXT /NOVIEW

# Program Files of the default PC with 50 000 files in one folder, and with
# a chain of nested folders up to the length of a DOS path.
crowded=$scratch/profile-files
cp -r "$default" "$crowded"
mkdir -p "$crowded/drive_c/Program Files/Bulk"
(cd "$crowded/drive_c/Program Files/Bulk" && seq -f 'F%07g.EXE' 0 49999 | xargs touch)
compare "hminfo, 50 000 files in a folder / shipped" -- \
  HMPC_MACHINE="$crowded" ./HMINFO.EXE R.TXT /NOVIEW -- ./HMINFO.EXE R.TXT /NOVIEW

nested() {
  local profile=$scratch/profile-nested-$1 folder
  cp -r "$default" "$profile"
  folder="$profile/drive_c/Program Files"
  for ((level = 1; level <= $1; ++level)); do folder+=$(printf '/N%03d' "$level"); done
  mkdir -p "$folder" && touch "$folder/LEAF.EXE"
  echo "$profile"
}
# stat(2) calls of one run in all its processes, with a temporary folder of
# its own: the run's look for what killed runs left there would otherwise
# count whatever other programs keep in /tmp.
# A folder changed in the last moments is read again rather than trusted
# (its time stamp cannot tell a later change yet), so each count waits for
# the folders just made or written to settle.
mkdir -p "$scratch/tmp"
stat_calls() {
  sleep 0.1
  (cd "$scratch/kit" && TMPDIR=$scratch/tmp HMPC_MACHINE=$1 strace -f -qq -c -o "$scratch/strace.txt" \
    ./HMINFO.EXE R.TXT /NOVIEW >/dev/null 2>&1 </dev/null)
  awk '$NF ~ /^(newfstatat|fstatat64|stat|lstat|statx|fstat)$/ { n += $4 } END { print n + 0 }' \
    "$scratch/strace.txt"
}
if command -v strace >/dev/null; then
  shipped=$(stat_calls "$default")
  deep=$(( $(stat_calls "$(nested 48)") - shipped ))
  half=$(( $(stat_calls "$(nested 24)") - shipped ))
  awk -v a="$deep" -v b="$half" \
    'BEGIN { printf "%-52s %12d %12d %7.2fx\n", "stat calls past shipped, 48 / 24 nested folders", a, b, a / (b ? b : 1) }'
else
  echo "stat calls of nested folders: strace is not installed"
fi
