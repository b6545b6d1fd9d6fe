#!/usr/bin/env bash
# A throwaway MariaDB server for tests and benchmarks, on a unix socket only (no TCP).
#   scripts/mariadb.sh start DIR [PREFIX [CASE]]   make a data directory under DIR and start it;
#                                                  writes DIR/env.sh
#   scripts/mariadb.sh stop DIR                    stop it (the caller removes DIR)
#   scripts/mariadb.sh crash DIR                   kill it at once, as a server that goes away would
#   scripts/mariadb.sh resume DIR                  start again a server that start made and crash or
#                                                  stop ended
# CASE is lower_case_table_names for the data directory (default 1, what the program needs:
# its statements spell one table in two cases). DIR/env.sh exports ${PREFIX}_SOCKET,
# ${PREFIX}_USER, ${PREFIX}_PASSFILE (a mode-600 file holding a password made up for this
# server), ${PREFIX}_PIDFILE and, with BREVANE_MY_GENERAL_LOG=1, ${PREFIX}_LOG (the general
# query log: every statement the server receives).
# PREFIX defaults to BREVANE_TEST_MY. The password is never printed or put on a command line.
set -euo pipefail

cmd=${1:?usage: mariadb.sh start|stop|crash|resume DIR [PREFIX [CASE]]}
dir=${2:?usage: mariadb.sh start|stop|crash|resume DIR [PREFIX [CASE]]}
prefix=${3:-BREVANE_TEST_MY}
lctn=${4:-1}
command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || {
  echo "mariadb.sh: no MariaDB server binaries (install the mariadb-server package)" >&2; exit 1; }
PATH=$PATH:/usr/sbin

# The server refuses to run as root without --user; the data belongs to the mysql user then.
server_user=$( [ "$(id -u)" -eq 0 ] && echo mysql || id -un )

# resume starts the server with the lower_case_table_names its data directory was made with.
[ "$cmd" = resume ] && lctn=$(cat "$dir/case")
# Settings given to both commands: the data directory keeps lower_case_table_names. A
# temporary directory of its own: servers set up at the same time would clash in /tmp.
settings=(--no-defaults "--user=$server_user" "--datadir=$dir/data" "--tmpdir=$dir/tmp" "--lower-case-table-names=$lctn"
  --innodb-log-file-size=16M --innodb-buffer-pool-size=256M)

launch() {
  # Durable as shipped (flush at every commit) unless BREVANE_MY_FAST=1: the tests do not need
  # the disk, the benchmarks do.
  fast=()
  [ "${BREVANE_MY_FAST:-0}" = 1 ] && fast=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-binlog=0)
  # The general query log (every statement the server receives) when BREVANE_MY_GENERAL_LOG=1:
  # the tests read it, the benchmarks run without it.
  general_log=()
  [ "${BREVANE_MY_GENERAL_LOG:-0}" = 1 ] && general_log=(--general-log=1 "--general-log-file=$dir/run/general.log")
  mariadbd "${settings[@]}" "${fast[@]}" --skip-networking "--socket=$dir/run/sock" \
    "--pid-file=$dir/run/pid" --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    "${general_log[@]}" --max-connections=500 \
    "--log-error=$dir/run/error.log" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 600); do
    [ -S "$dir/run/sock" ] && mariadb-admin --no-defaults "--socket=$dir/run/sock" -uroot ping >/dev/null 2>&1 && break
    kill -0 $! 2>/dev/null || { cat "$dir/run/error.log" >&2; exit 1; }
    sleep 0.05
  done
  mariadb-admin --no-defaults "--socket=$dir/run/sock" -uroot ping >/dev/null 2>&1 || {
    cat "$dir/run/error.log" >&2; exit 1; }
}

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/data" "$dir/run" "$dir/tmp"
  chown "$server_user" "$dir/data" "$dir/run" "$dir/tmp"
  umask 077
  echo "$lctn" > "$dir/case"
  mariadb-install-db "${settings[@]}" --auth-root-authentication-method=normal --skip-test-db \
    >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }
  launch
  head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$dir/password"
  # Through stdin, so that the password stays off every command line.
  mariadb --no-defaults "--socket=$dir/run/sock" -uroot <<SQL
CREATE USER 'brevane'@'localhost' IDENTIFIED BY '$(cat "$dir/password")';
GRANT ALL PRIVILEGES ON *.* TO 'brevane'@'localhost' WITH GRANT OPTION;
SQL
  cat > "$dir/env.sh" <<ENV
export ${prefix}_SOCKET='$dir/run/sock'
export ${prefix}_USER='brevane'
export ${prefix}_PASSFILE='$dir/password'
export ${prefix}_PIDFILE='$dir/run/pid'
ENV
  [ ${#general_log[@]} -gt 0 ] && echo "export ${prefix}_LOG='$dir/run/general.log'" >>"$dir/env.sh"
  echo "mariadb.sh: MariaDB running on socket $dir/run/sock (lower_case_table_names=$lctn, settings in $dir/env.sh)"
  ;;
stop)
  if [ -f "$dir/run/pid" ]; then
    pid=$(cat "$dir/run/pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  ;;
crash)
  pid=$(cat "$dir/run/pid")
  kill -KILL "$pid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$dir/run/sock" "$dir/run/pid"
  ;;
resume)
  umask 077
  launch
  echo "mariadb.sh: MariaDB running again on socket $dir/run/sock"
  ;;
*)
  echo "usage: mariadb.sh start|stop|crash|resume DIR [PREFIX [CASE]]" >&2; exit 2 ;;
esac
