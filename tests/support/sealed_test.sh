#!/bin/sh
# Runs one test with a HOME, TMPDIR and XDG data, state, config and cache
# folders of its own, made fresh under SANDBOX and removed when it ends, and
# without XDG_RUNTIME_DIR: whatever a test or the programs it starts write
# lands there, never in the user's folders or /tmp. The caller's HMPC_
# variables and locale are left behind too: every test starts with none of
# the former and the C.UTF-8 locale, and sets what it needs itself. The folder's name is the
# launcher's process id, unique while it runs and a DOS 8.3 name (tests that
# show their folders to DOS want them seen under their own names).
# Usage: sealed_test.sh SANDBOX COMMAND [ARGUMENTS]
set -u
sandbox=$1
shift
own=$sandbox/t$$
rm -rf "$own"  # what a killed run of the same id left
mkdir -p "$own" || exit 1
cleanup() {
  chmod -R u+rwx "$own" 2>/dev/null
  rm -rf "$own"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
for folder in home tmp data state config cache; do mkdir "$own/$folder" || exit 1; done
HOME=$own/home TMPDIR=$own/tmp XDG_DATA_HOME=$own/data XDG_STATE_HOME=$own/state \
  XDG_CONFIG_HOME=$own/config XDG_CACHE_HOME=$own/cache
export HOME TMPDIR XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
unset XDG_RUNTIME_DIR
for name in $(env | sed -n 's/^\(HMPC_[A-Za-z0-9_]*\)=.*/\1/p; s/^\(LC_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$name"
done
unset LANGUAGE NO_COLOR
LANG=C.UTF-8
export LANG
"$@"
status=$?
exit $status
