#!/usr/bin/env bash
# Runs every benchmark in bench/ (built with the project) against the embedded engine and the
# throwaway servers of services.sh (the Galera cluster and the PostgreSQL primary with its
# standby among them, which bench_purge runs on as engines of their own), and a durable
# PostgreSQL beside them. Benchmarks are not tests: they print figures and ratios.
#   scripts/bench.sh [bench_name ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/services.sh
source "$root/scripts/services.sh"

# A second, durable server for the durable figures (fsync and synchronous_commit on).
"$root/scripts/pg.sh" start "$work/pg-durable" durable
trap '"$root/scripts/pg.sh" stop "$work/pg-durable" || true; stop_services' EXIT
# shellcheck disable=SC1091
source <(sed 's/BREVANE_TEST_PG_/BREVANE_BENCH_PG_DURABLE_/' "$work/pg-durable/env.sh")

cd "$work"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$(basename "$b")"; then continue; fi
  echo "== $(basename "$b")"
  "$b"
done
