#!/bin/sh
# The fleet's web view under load, the long form: 200 clients (wrk) for 30 s
# over a mix of pages, on a SQLite store of 10 000 PCs and on a private
# PostgreSQL server, held to p99 <= 50 ms (SQLite) and <= 100 ms
# (PostgreSQL), with no error and flat memory. `ctest -L web` runs the same
# test in a short form without the goals.
# Usage: bench/fleet_serve_load.sh [BUILD] [PCS] [SECONDS]
set -eu
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
# The launcher leaves the caller's HMPC_ variables behind: they are set
# inside it.
exec sh "$here/tests/support/sealed_test.sh" "$build/tests/sandbox" \
  env HMPC_WEB_LOAD_PCS="${2:-10000}" HMPC_WEB_LOAD_SECONDS="${3:-30}" \
  HMPC_WEB_LOAD_P99_MS_SQLITE=50 HMPC_WEB_LOAD_P99_MS_POSTGRESQL=100 \
  "$build/tests/test_web" --gtest_filter='Backends/Load.*'
