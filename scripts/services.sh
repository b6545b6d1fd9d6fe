# Sourced by test.sh and bench.sh: installs and builds, then starts what the tests and
# benchmarks need - a throwaway PostgreSQL (its settings exported) and a private runtime
# directory for the offscreen Qt platform - all under $work, stopped and removed on exit.
# Expects $root; sets $build and $work.
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

work=$(mktemp -d /tmp/brevane-run.XXXXXX)
chmod 755 "$work"
stop_services() {
  "$root/scripts/pg.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap stop_services EXIT

"$root/scripts/pg.sh" start "$work/pg"
# shellcheck disable=SC1091
source "$work/pg/env.sh"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
