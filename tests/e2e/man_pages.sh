#!/bin/sh
# Every man page renders without a warning from man and groff, and has an
# EXAMPLES section whose first example runs the page's own command.
# Usage: man_pages.sh SOURCE
set -eu
source=$1
command -v man >/dev/null || { echo "no man (scripts/setup installs man-db)"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for page in "$source"/man/*.1; do
  name=$(basename "$page" .1)
  MANWIDTH=80 man --warnings -l "$page" >"$scratch/$name.txt" 2>"$scratch/$name.err" || {
    echo "$page: man failed"; status=1; }
  if [ -s "$scratch/$name.err" ]; then
    echo "$page: warnings:"; cat "$scratch/$name.err"; status=1
  fi
  # The lines of the EXAMPLES section, up to the next heading.
  sed -n '/^EXAMPLES$/,/^[A-Z]/p' "$scratch/$name.txt" | sed '1d;$d' >"$scratch/$name.examples"
  # A page of a subcommand (hmpc-fleet-serve) shows it as typed: hmpc fleet serve.
  typed=$(echo "$name" | sed 's/-/ /g')
  grep -q "^ *$typed\\b" "$scratch/$name.examples" || {
    echo "$page: no EXAMPLES section with a $typed command line"; cat "$scratch/$name.examples"
    status=1; }
done
[ $status -eq 0 ] && echo "every man page renders cleanly and shows examples"
exit $status
