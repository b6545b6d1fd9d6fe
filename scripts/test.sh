#!/usr/bin/env bash
# The whole test suite from a fresh clone: installs what is missing, builds, starts a
# throwaway PostgreSQL, runs every test (both database engines), fuzzes the template reader
# for a bounded time, and stops what it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

work=$(mktemp -d /tmp/brevane-test.XXXXXX)
chmod 755 "$work"
cleanup() {
  "$root/scripts/pg.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/pg.sh" start "$work/pg"
# shellcheck disable=SC1091
source "$work/pg/env.sh"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=1

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" "${BREVANE_FUZZ_SECONDS:-60}" || status=1
fi
exit $status
