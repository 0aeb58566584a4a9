#!/bin/bash
# The bash completion as bash calls it: the words of a line before the
# cursor in COMP_WORDS/COMP_LINE, the answers in COMPREPLY.
# Usage: completion.sh SOURCE BIN
set -u
source=$1
export PATH="$2:$PATH"
# shellcheck source=/dev/null
. "$source/scripts/completion/hmpc.bash"
failed=0

# complete FUNCTION LINE: COMPREPLY for LINE with the cursor at its end.
complete_line() {
  local function=$1
  COMP_LINE=$2
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

# expect FUNCTION LINE WORDS: the answers are exactly WORDS (sorted).
expect() {
  local got
  got=$(complete_line "$1" "$2")
  if [[ $got != "$3 " ]]; then
    echo "completion of '$2': '$got', expected '$3 '"
    failed=1
  fi
}

expect _hmpc "hmpc " "--help --version capture check fleet inventory machines record show"
expect _hmpc "hmpc rec" "record"
expect _hmpc "hmpc record -" "--help -l"
expect _hmpc "hmpc sh" "show"
expect _hmpc "hmpc show q3" "q35-p3"
expect _hmpc "hmpc show pc-" "pc-486 pc-p2"
expect _hmpc "hmpc show --j" "--json"
expect _hmpc "hmpc check d" "default"
expect _hmpc "hmpc capture --a" "--anonymize"
expect _hmpc "hmpc capture --n" "--name"
expect _hmpc_hminfo "hminfo --ou" "--output="
expect _hmpc_hminfo "hminfo R.TXT /NO" "/NOVIEW"
expect _hmpc_hmtalvik "hmtalvik -b" "-b -b1 -b2"
expect _hmpc_hmtalvik "hmtalvik --v" "--version"
# The values of the variables, with "=" a word break (bash's default) and
# without.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
expect _hmpc_initial_word "HMPC_TEXT=" "dos unix"
expect _hmpc_initial_word "HMPC_CONSOLE=p" "plain"
expect _hmpc_initial_word "HMPC_MACHINE=q" "q35-p3"
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
expect _hmpc_initial_word "HMPC_TEXT=d" "HMPC_TEXT=dos"
expect _hmpc_initial_word "HMPC_MACHINE=pc-p" "HMPC_MACHINE=pc-p2"
exit $failed
