#!/bin/sh
# Installs the build into a fresh prefix and runs the installed commands from
# an unrelated directory: they must find the DOS tools folder, their data
# files and the default profile by themselves. The install holds only the
# shipped files, its programs stripped, whatever earlier runs left in the
# build's DOS folder.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$build/tests"
scratch=$(mktemp -d "$build/tests/install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/tmp"
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null

# Exactly the shipped files: the kit's (the build's list of them), the
# commands, the profiles, the report record's schema and the man pages.
kit=$build/kit-files.txt
[ -s "$kit" ] || { echo "no list of the kit's files in $kit"; exit 1; }
(cd "$scratch/prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$scratch/installed.txt"
{
  printf '%s\n' bin/hminfo bin/hmpc bin/hmtalvik
  sed 's|^|lib/hmpc/dos/|' "$kit"
  (cd "$source" && find machines ! -type d | sed 's|^|share/hmpc/|')
  echo share/hmpc/report.schema.json
  for page in hminfo hmtalvik hmpc hmpc-fleet-serve; do echo "share/man/man1/$page.1"; done
  echo share/doc/hmpc/LICENSE
  for command in hminfo hmtalvik hmpc; do echo "share/bash-completion/completions/$command"; done
} | sort >"$scratch/shipped.txt"
diff -u "$scratch/shipped.txt" "$scratch/installed.txt" || { echo "the install is not the shipped files"; exit 1; }
# One copy of each program: the dumper's folder names the kit's HMTALVIK.EXE.
[ "$scratch/prefix/lib/hmpc/dos/HMTALVIK.EXE" -ef "$scratch/prefix/lib/hmpc/dos/TALVIK/HMTALVIK.EXE" ] || {
  echo "HMTALVIK.EXE is installed twice"; exit 1; }
for program in $(grep '\.EXE$' "$kit" | sed 's|^|lib/hmpc/dos/|') bin/hmpc; do
  if readelf -S "$scratch/prefix/$program" | grep -q -e '\.symtab' -e '\.debug_'; then
    echo "not stripped: $program"; exit 1
  fi
done

mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
env -u HMPC_MACHINE HMPC_TRACE="$scratch/hminfo-trace.txt" \
  "$scratch/prefix/bin/hminfo" REPORT.TXT /NOVIEW </dev/null >run.txt 2>&1 || {
  cat run.txt; echo "installed hminfo failed"; exit 1; }
grep -q "Report Saved to: " run.txt || { cat run.txt; exit 1; }
grep -q "^CPU: " REPORT.TXT || { cat REPORT.TXT; echo "no CPU line"; exit 1; }
"$scratch/prefix/bin/hmpc" record REPORT.TXT >record.json || {
  echo "installed hmpc record refused the installed hminfo's report"; exit 1; }
grep -q '"kind": "cpu"' record.json || { head -40 record.json; echo "no cpu section"; exit 1; }
env -u HMPC_MACHINE HMPC_TRACE="$scratch/trace.txt" \
  "$scratch/prefix/bin/hmtalvik" -t '*' >pci.txt 2>&1 || {
  cat pci.txt; echo "installed hmtalvik failed"; exit 1; }
grep -q "Intel" pci.txt || { cat pci.txt; echo "hmtalvik named no vendor"; exit 1; }
# Both programs run on the installed default profile, not the source tree's,
# and hmpc finds it first.
for trace in "$scratch/trace.txt" "$scratch/hminfo-trace.txt"; do
  grep -q "^# program .* on $scratch/prefix/share/hmpc/machines/default" "$trace" || {
    head -1 "$trace"; echo "not run on the installed profile"; exit 1; }
done
"$scratch/prefix/bin/hmpc" show default >show.txt
grep -q "^profile: *$scratch/prefix/share/hmpc/machines/default\$" show.txt || {
  cat show.txt; echo "hmpc did not find the installed profile"; exit 1; }
HMPC_MACHINE=pc-p2 "$scratch/prefix/bin/hmtalvik" -t '*' >p2.txt 2>&1 || {
  cat p2.txt; echo "installed hmtalvik did not take a profile by name"; exit 1; }
grep -q "Realtek" p2.txt || { cat p2.txt; echo "not the pc-p2 profile"; exit 1; }
# The installed commands look in the installed and the user's profiles only,
# never in the source tree they were built from.
rm -r "$scratch/prefix/share/hmpc/machines/q35-p3"
if HMPC_MACHINE=q35-p3 "$scratch/prefix/bin/hmtalvik" -t '*' >gone.txt 2>&1; then
  cat gone.txt; echo "installed hmtalvik ran on the source tree's profile"; exit 1
fi
grep -q 'no machine profile named "q35-p3" in ' gone.txt || { cat gone.txt; exit 1; }
"$scratch/prefix/bin/hmpc" machines >machines.txt
if grep -q '^q35-p3 ' machines.txt; then cat machines.txt; echo "hmpc listed the source tree"; exit 1; fi
# make install with PREFIX and DESTDIR: the files under DESTDIR/PREFIX, and
# the staged programs run from there.
make -s -C "$source" install BUILD="$build" PREFIX=/opt/hmpc DESTDIR="$scratch/stage" >/dev/null
"$scratch/stage/opt/hmpc/bin/hmtalvik" -t '*' >staged.txt 2>&1 || {
  cat staged.txt; echo "the staged hmtalvik failed"; exit 1; }
[ -f "$scratch/stage/opt/hmpc/share/doc/hmpc/LICENSE" ] || { echo "no staged LICENSE"; exit 1; }
left=$(find "$scratch/home" "$scratch/tmp" -mindepth 1)
[ -z "$left" ] || { echo "wrote into HOME or TMPDIR: $left"; exit 1; }
echo "installed programs ran from $scratch/elsewhere"
