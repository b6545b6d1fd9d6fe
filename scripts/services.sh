# Sourced by test.sh and bench.sh: installs and builds, then starts what the tests and
# benchmarks need - throwaway PostgreSQL, MariaDB (and a second MariaDB set up with
# lower_case_table_names=0, the wrong way, for the test of that error) and Firebird servers,
# a three-node MariaDB Galera cluster behind HAProxy and a PostgreSQL primary with a
# synchronous standby (the cluster tiers), a private unixODBC configuration (their settings
# exported) and a private runtime directory
# for the offscreen Qt platform - all under $work, stopped and removed on exit. The servers
# start in parallel; one that fails to start stops the run.
# Expects $root; sets $build and $work.
build=${BREVANE_BUILD_DIR:-$root/build}
export BREVANE_BUILD_DIR=$build

"$root/scripts/install-deps.sh"

work=$(mktemp -d /tmp/brevane-run.XXXXXX)
chmod 755 "$work"
service_pids=()
stop_services() {
  # A start still running (the build failed) ends first, so that nothing it starts is left.
  for pid in "${service_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/scripts/pg.sh" stop "$work/pg" || true
  "$root/scripts/mariadb.sh" stop "$work/my" || true
  "$root/scripts/mariadb.sh" stop "$work/my0" || true
  "$root/scripts/firebird.sh" stop "$work/fb" || true
  "$root/scripts/galera.sh" stop "$work/galera" || true
  "$root/scripts/pg-ha.sh" stop "$work/pgha" || true
  rm -rf "$work"
}
trap stop_services EXIT

# The clusters take longest to come up (a Galera node joins by a state transfer): they start
# while the build runs.
"$root/scripts/galera.sh" start "$work/galera" & service_pids+=($!)
"$root/scripts/pg-ha.sh" start "$work/pgha" & service_pids+=($!)
"$root/scripts/build.sh"
"$root/scripts/pg.sh" start "$work/pg" & service_pids+=($!)
"$root/scripts/mariadb.sh" start "$work/my" & service_pids+=($!)
"$root/scripts/mariadb.sh" start "$work/my0" BREVANE_TEST_MY0 0 & service_pids+=($!)
"$root/scripts/firebird.sh" start "$work/fb" & service_pids+=($!)
"$root/scripts/odbc.sh" start "$work/odbc" & service_pids+=($!)
for pid in "${service_pids[@]}"; do
  wait "$pid" || { echo "services.sh: a throwaway server did not start" >&2; exit 1; }
done
for env in pg my my0 fb odbc galera pgha; do
  # shellcheck disable=SC1090
  source "$work/$env/env.sh"
done
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
