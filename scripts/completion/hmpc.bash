# bash completion for hmpc, hminfo and hmtalvik: hmpc's commands, options
# and profile names, the Linux commands' own options, and the values of the
# HMPC_ variables typed before a command (HMPC_MACHINE=<Tab>).

# The profile names hmpc finds (the shipped and the user's).
_hmpc_profiles() {
  command hmpc machines 2>/dev/null | while read -r name _; do printf '%s\n' "$name"; done
}

# hmpc's commands, as its --help lists them, so that a new command is offered
# without a change here.
_hmpc_commands() {
  command hmpc --help 2>/dev/null | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The values of one HMPC_ variable.
_hmpc_variable_values() {
  case $1 in
    HMPC_MACHINE) _hmpc_profiles ;;
    HMPC_TEXT) printf '%s\n' dos unix ;;
    HMPC_CONSOLE) printf '%s\n' auto terminal plain none ;;
    HMPC_VIRTUAL_TIME) printf '%s\n' 1 ;;
  esac
}

# The word being completed, whole ("HMPC_TEXT=d"), as the line has it.
_hmpc_current_word() {
  local line=${COMP_LINE:0:COMP_POINT}
  printf '%s' "${line##*[[:space:]]}"
}

# Fills COMPREPLY for an HMPC_ variable assignment; false for another word.
_hmpc_assignment() {
  local word name value
  word=$(_hmpc_current_word)
  [[ $word =~ ^(HMPC_[A-Z_]+)=(.*)$ ]] || return 1
  name=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
  local -a values
  case $name in
    HMPC_KEEP) mapfile -t values < <(compgen -d -- "$value") ;;
    HMPC_TRACE | HMPC_PRINTER) mapfile -t values < <(compgen -f -- "$value") ;;
    *) mapfile -t values < <(compgen -W "$(_hmpc_variable_values "$name")" -- "$value") ;;
  esac
  # With "=" among the word breaks bash replaces only what follows it.
  if [[ $COMP_WORDBREAKS == *=* ]]; then
    COMPREPLY=("${values[@]}")
  else
    COMPREPLY=("${values[@]/#/$name=}")
  fi
  return 0
}

_hmpc() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$(_hmpc_commands) --help --version" -- "$cur")
    return
  fi
  case ${COMP_WORDS[1]} in
    show | check)
      local words="$(_hmpc_profiles)"
      [[ ${COMP_WORDS[1]} == show ]] && words+=" --json"
      mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
      [[ $cur == */* ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    capture)
      if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --root ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--anonymize --root --name --help" -- "$cur")
      elif [[ ${COMP_WORDS[COMP_CWORD - 1]} != --name ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      fi
      ;;
    record)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-l --help" -- "$cur")
      else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
  esac
}

_hmpc_hminfo() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-o --output= -h --help -V --version --" -- "$cur")
  elif [[ $cur == /* && $cur != */*/* && ! -e $cur ]]; then
    mapfile -t COMPREPLY < <(compgen -W "/NOVIEW /QC" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_hmpc_hmtalvik() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-t -v -b -b1 -b2 -m --help --version --" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

# An HMPC_ assignment is the initial word of a command line; any other
# initial word completes as a command, as it would without this.
_hmpc_initial_word() {
  _hmpc_assignment && return
  mapfile -t COMPREPLY < <(compgen -c -- "${COMP_WORDS[COMP_CWORD]}")
}

complete -F _hmpc hmpc
complete -F _hmpc_hminfo -o filenames hminfo
complete -F _hmpc_hmtalvik -o filenames hmtalvik
if ((BASH_VERSINFO[0] >= 5)); then
  complete -I -F _hmpc_initial_word
fi
