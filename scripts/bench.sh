#!/usr/bin/env bash
# Runs every benchmark in bench/ (built with the project) against the embedded engine and a
# throwaway PostgreSQL. Benchmarks are not tests: they print figures and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

work=$(mktemp -d /tmp/brevane-bench.XXXXXX)
chmod 755 "$work"
trap '"$root/scripts/pg.sh" stop "$work/pg" || true; rm -rf "$work"' EXIT
"$root/scripts/pg.sh" start "$work/pg"
# shellcheck disable=SC1091
source "$work/pg/env.sh"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
cd "$work"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$(basename "$b")"; then continue; fi
  echo "== $(basename "$b")"
  "$b"
done
