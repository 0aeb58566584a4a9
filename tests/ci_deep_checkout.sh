#!/bin/sh
# The tests that depend on where the checkout lies (the terminal tests' tmux
# sockets, messages that name files of the sandbox) from a checkout of HEAD
# whose path is over 150 characters long, built beside it. Removed after.
# Usage: tests/ci_deep_checkout.sh   (JOBS=N as for make test)
set -eu
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
top=$(mktemp -d "${TMPDIR:-/tmp}/hmpc-deep.XXXXXX")
deep=$top/a-checkout-placed-where-a-newcomer-might-put-it/inside-folders-with-long-names/projects-cloned-from-elsewhere/hmpc-on-the-main-branch
cleanup() {
  git worktree remove --force "$deep" 2>/dev/null || true
  rm -rf "$top"
  git worktree prune
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
git worktree add --detach --quiet "$deep" HEAD
echo "ci_deep_checkout: ${#deep} characters: $deep"
[ ${#deep} -gt 150 ] || { echo "ci_deep_checkout: the path is too short" >&2; exit 1; }
launcher=
if command -v ccache >/dev/null; then launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache; fi
cmake -S "$deep" -B "$deep/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHMPC_BENCHMARKS=OFF $launcher >/dev/null
cmake --build "$deep/build" -j "$jobs" --target test_console test_report test_virtualpc test_commands >/dev/null
ctest --test-dir "$deep/build" -j "$jobs" -L '^(console|report|virtualpc|commands)$' --output-on-failure
