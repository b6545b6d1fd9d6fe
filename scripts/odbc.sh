#!/usr/bin/env bash
# A private unixODBC configuration for tests and benchmarks: DIR/odbcinst.ini names the two
# ODBC drivers the tests use (psqlODBC, MariaDB Connector/ODBC) by full path, DIR/odbc.ini
# holds no data source. Nothing outside DIR is read or written.
#   scripts/odbc.sh start DIR   writes the files and DIR/env.sh (ODBCSYSINI, ODBCINI and
#                               BREVANE_TEST_ODBC_PG_DRIVER / BREVANE_TEST_ODBC_MY_DRIVER,
#                               the driver names to put in DRIVER={...})
#   scripts/odbc.sh stop DIR    nothing to stop (the caller removes DIR)
set -euo pipefail

cmd=${1:?usage: odbc.sh start|stop DIR}
dir=${2:?usage: odbc.sh start|stop DIR}
find_driver() {
  local name
  for name in "$@"; do
    for libdir in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/*/odbc /usr/lib/odbc; do
      [ -f "$libdir/$name" ] && { echo "$libdir/$name"; return 0; }
    done
  done
  return 1
}

case "$cmd" in
start)
  pg=$(find_driver psqlodbcw.so) || { echo "odbc.sh: no psqlODBC (install odbc-postgresql)" >&2; exit 1; }
  my=$(find_driver libmaodbc.so) || { echo "odbc.sh: no MariaDB Connector/ODBC (install odbc-mariadb)" >&2; exit 1; }
  mkdir -p "$dir"
  cat >"$dir/odbcinst.ini" <<INI
[Brevane PostgreSQL]
Description=psqlODBC (Unicode) for the tests
Driver=$pg

[Brevane MariaDB]
Description=MariaDB Connector/ODBC for the tests
Driver=$my
INI
  : >"$dir/odbc.ini"
  cat >"$dir/env.sh" <<ENV
export ODBCSYSINI='$dir'
export ODBCINI='$dir/odbc.ini'
export BREVANE_TEST_ODBC_PG_DRIVER='Brevane PostgreSQL'
export BREVANE_TEST_ODBC_MY_DRIVER='Brevane MariaDB'
ENV
  echo "odbc.sh: unixODBC configuration in $dir (settings in $dir/env.sh)"
  ;;
stop) ;;
*)
  echo "usage: odbc.sh start|stop DIR" >&2; exit 2 ;;
esac
