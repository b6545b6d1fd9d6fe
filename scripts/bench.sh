#!/usr/bin/env bash
# Runs every benchmark in bench/ (built with the project) against the embedded engine and a
# throwaway PostgreSQL. Benchmarks are not tests: they print figures and ratios.
#   scripts/bench.sh [bench_name ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"

cd "$work"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$(basename "$b")"; then continue; fi
  echo "== $(basename "$b")"
  "$b"
done
