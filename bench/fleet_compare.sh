#!/usr/bin/env bash
# The fleet store beside what a user does without it, side by side in one
# run, on a synthetic fleet (make_fleet_reports) of report files:
# - hmpc fleet add of every file, in reports per second;
# - hmpc fleet find pci=10EC:8029 against grep -l over the same files (the
#   report holds the IDs of a card the INI does not name as "10EC8029");
# - hmpc fleet list against sqlite3 on the pc_latest view, and on the
#   columns of pc that list reads;
# - PROCESSES hmpc fleet add processes of EACH reports at once on one store
#   (16 x 1000 by default): every run stored once, no PC split, no error.
#   On PostgreSQL too with HMPC_COMPARE_PG=URI (an empty database; psql
#   counts what it holds).
#   bench/fleet_compare.sh [BUILD] [PCS] [RUNS] [PROCESSES] [EACH]
set -euo pipefail
export LC_ALL=C
build=$(cd "${1:-build}" && pwd)
pcs=${2:-10000}
runs=${3:-2}
processes=${4:-16}
each=${5:-1000}
hmpc=$build/bin/hmpc
scratch=$(mktemp -d "${TMPDIR:-/tmp}/hmpc-fleet-compare.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
now() { date +%s%N; }
# The median of 5 runs of "$@", in milliseconds, output dropped.
median_ms() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start; start=$(now)
    "$@" >/dev/null 2>&1 || true
    times+=($(( ($(now) - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{printf "%.2f", $1 / 1000}'
}

"$build/bench/make_fleet_reports" "$scratch/reports" "$pcs" "$runs"
db=$scratch/fleet.sqlite
start=$(now)
find "$scratch/reports" -name '*.TXT' -print0 | xargs -0 -n 2000 "$hmpc" fleet add --db "$db" >/dev/null
seconds=$(awk -v ns=$(( $(now) - start )) 'BEGIN { print ns / 1e9 }')
echo "add:   $((pcs * runs)) reports in ${seconds}s: $(awk -v n=$((pcs * runs)) -v s="$seconds" 'BEGIN { printf "%.0f", n / s }') reports/s, $(( $(stat -c %s "$db") / (pcs * runs) )) bytes a run"

store=$(median_ms "$hmpc" fleet find --db "$db" pci=10EC:8029)
grep=$(median_ms grep -rl 10EC8029 "$scratch/reports")
found=$("$hmpc" fleet find --db "$db" --csv pci=10EC:8029 | tail -n +2 | wc -l)
echo "find:  hmpc fleet find pci=10EC:8029 ${store} ms ($found PCs), grep -rl ${grep} ms: $(awk -v a="$grep" -v b="$store" 'BEGIN { printf "%.1f", a / b }')x"

list=$(median_ms "$hmpc" fleet list --db "$db")
view=$(median_ms sqlite3 "$db" 'SELECT * FROM pc_latest ORDER BY name')
echo "list:  hmpc fleet list ${list} ms, sqlite3 on pc_latest ${view} ms: $(awk -v a="$view" -v b="$list" 'BEGIN { printf "%.2f", a / b }')x"
# list reads the latest values that pc keeps, not the view: sqlite3 on them.
kept=$(median_ms sqlite3 "$db" 'SELECT name, latest_reported_at, latest_cpu, latest_mhz, latest_memory_mb, latest_disks, latest_cards, runs FROM pc ORDER BY name')
echo "list:  sqlite3 on the columns of pc that list reads ${kept} ms: $(awk -v a="$kept" -v b="$list" 'BEGIN { printf "%.2f", a / b }')x"

# The load: process k adds the reports k, k + PROCESSES, ... of a fleet of
# PROCESSES * EACH / 4 PCs with 4 runs each.
load_pcs=$(( processes * each / 4 ))
"$build/bench/make_fleet_reports" "$scratch/load" "$load_pcs" 4
ls "$scratch/load" | sort > "$scratch/load.list"
# load LOCATION NAME COUNT-COMMAND...: the processes at once on one store.
load() {
  local location=$1 name=$2
  shift 2
  local start; start=$(now)
  for k in $(seq 0 $((processes - 1))); do
    awk -v k="$k" -v n="$processes" 'NR % n == k' "$scratch/load.list" | sed "s|^|$scratch/load/|" |
      xargs "$hmpc" fleet add --db "$location" >"$scratch/load.$k.out" 2>"$scratch/load.$k.err" &
  done
  wait
  local seconds; seconds=$(awk -v ns=$(( $(now) - start )) 'BEGIN { print ns / 1e9 }')
  local errors; errors=$(cat "$scratch"/load.*.err | wc -l)
  local stored; stored=$("$@" 'SELECT count(*) FROM run')
  local pcs_stored; pcs_stored=$("$@" 'SELECT count(*) FROM pc')
  local split; split=$("$@" 'SELECT count(*) FROM pc WHERE runs <> 4')
  echo "load:  $name: $processes processes x $each reports in ${seconds}s: $stored runs (of $((load_pcs * 4))), $pcs_stored PCs (of $load_pcs), $split PCs without 4 runs, $errors error lines"
}
load "$scratch/load.sqlite" SQLite sqlite3 "$scratch/load.sqlite"
if [ -n "${HMPC_COMPARE_PG:-}" ]; then
  load "$HMPC_COMPARE_PG" PostgreSQL psql -qtA "$HMPC_COMPARE_PG" -c
fi
