#!/bin/sh
# Installs the build into a fresh prefix and runs the installed commands from
# an unrelated directory: they must find the DOS tools folder, their data
# files and the default profile by themselves.
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for file in bin/hminfo bin/hmtalvik lib/hmpc/dos/HMINFO.EXE lib/hmpc/dos/HMTALVIK.EXE \
            lib/hmpc/dos/HMINFO.INI lib/hmpc/dos/TALVIK/HMTALVIK.EXE lib/hmpc/dos/TALVIK/TALVIK.DAT \
            share/hmpc/machines/default/machine.toml \
            share/man/man1/hminfo.1 share/man/man1/hmtalvik.1; do
  [ -e "$scratch/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
env -u HMPC_MACHINE HMPC_STATE="$scratch/state" HMPC_TRACE="$scratch/hminfo-trace.txt" \
  "$scratch/prefix/bin/hminfo" REPORT.TXT /NOVIEW </dev/null >run.txt 2>&1 || {
  cat run.txt; echo "installed hminfo failed"; exit 1; }
grep -q "Report Saved to: " run.txt || { cat run.txt; exit 1; }
grep -q "^CPU: " REPORT.TXT || { cat REPORT.TXT; echo "no CPU line"; exit 1; }
env -u HMPC_MACHINE HMPC_TRACE="$scratch/trace.txt" "$scratch/prefix/bin/hmtalvik" -t '*' \
  >pci.txt 2>&1 || { cat pci.txt; echo "installed hmtalvik failed"; exit 1; }
grep -q "Intel" pci.txt || { cat pci.txt; echo "hmtalvik named no vendor"; exit 1; }
# Both programs run on the installed default profile, not the source tree's.
for trace in "$scratch/trace.txt" "$scratch/hminfo-trace.txt"; do
  grep -q "^# program .* on $scratch/prefix/share/hmpc/machines/default" "$trace" || {
    head -1 "$trace"; echo "not run on the installed profile"; exit 1; }
done
echo "installed programs ran from $scratch/elsewhere"
