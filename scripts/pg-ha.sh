#!/usr/bin/env bash
# A throwaway PostgreSQL primary with a synchronous hot standby (streaming replication, made
# by pg_basebackup -R), on two unix socket directories that stand for two hosts.
#   scripts/pg-ha.sh start DIR     make and start both; writes DIR/env.sh
#   scripts/pg-ha.sh stop DIR      stop both (the caller removes DIR)
#   scripts/pg-ha.sh crash DIR     stop the primary at once (-m immediate)
#   scripts/pg-ha.sh promote DIR   promote the standby; it is the primary from then on, alone
#   scripts/pg-ha.sh rejoin DIR    make the node that crash stopped a synchronous standby of the
#                                  new primary again (a fresh base backup), and wait for it
# DIR/env.sh exports BREVANE_TEST_PGHA_HOSTS (the two socket directories, comma-separated, as
# libpq takes a host list), BREVANE_TEST_PGHA_PORT, BREVANE_TEST_PGHA_USER,
# BREVANE_TEST_PGHA_PASSFILE (a mode-600 file holding a password made up for the cluster) and
# BREVANE_TEST_PGHA_DIR. The password is never printed or put on a command line.
set -euo pipefail

cmd=${1:?usage: pg-ha.sh start|stop|crash|promote|rejoin DIR}
dir=${2:?usage: pg-ha.sh start|stop|crash|promote|rejoin DIR}
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir")
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/pg_ctl" ] || { echo "pg-ha.sh: no PostgreSQL server binaries (install the postgresql package)" >&2; exit 1; }
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
server_user=$( [ "$(id -u)" -eq 0 ] && echo postgres || id -un )
port=5432

other() { [ "$1" = a ] && echo b || echo a; }

# Starts node N (a or b). The throwaway cluster needs no disk flush, but the commit waits
# for the standby to apply it (remote_apply): a delete reported done is on both nodes, and a
# database just made is there on the standby too (libpq tries no other host after the one it
# reached refused the database by name).
launch() {
  local n=$1 sync=${2:-}
  as_server "$bindir/pg_ctl" -D "$dir/$n/data" -l "$dir/$n/socket/server.log" -w -t 30 \
    -o "-p $port -k $dir/$n/socket -c listen_addresses='' -c fsync=off -c full_page_writes=off \
-c synchronous_commit=remote_apply -c wal_level=replica -c max_wal_senders=5 -c hot_standby=on \
-c wal_sender_timeout=5s -c wal_receiver_timeout=5s" start >/dev/null \
    || { cat "$dir/$n/socket/server.log" >&2; exit 1; }
}

psql_on() { # psql_on N SQL: as the server user over the node's socket, no password needed there
  local n=$1; shift
  PGPASSFILE="$dir/pgpass" as_server env PGPASSFILE="$dir/pgpass" "$bindir/psql" -X -q -t -A \
    -h "$dir/$n/socket" -p $port -U postgres -d postgres -c "$*"
}

# Makes node N a standby of the other node by a base backup, named for the primary's
# synchronous_standby_names, started and streaming.
make_standby() {
  local n=$1 from; from=$(other "$1")
  rm -rf "$dir/$n/data"
  mkdir -p "$dir/$n/data" "$dir/$n/socket"
  chown "$server_user" "$dir/$n/data" "$dir/$n/socket"
  chmod 700 "$dir/$n/data"
  as_server env PGPASSFILE="$dir/pgpass" "$bindir/pg_basebackup" -h "$dir/$from/socket" -p $port -U postgres \
    -D "$dir/$n/data" -R -X stream -c fast --no-sync >"$dir/$n/basebackup.log" 2>&1 \
    || { cat "$dir/$n/basebackup.log" >&2; exit 1; }
  # -R names the primary; the name the primary waits for is added to what it wrote.
  echo "primary_conninfo = 'host=$dir/$from/socket port=$port user=postgres passfile=$dir/pgpass application_name=node_$n'" \
    | as_server tee -a "$dir/$n/data/postgresql.auto.conf" >/dev/null
  launch "$n"
  psql_on "$from" "ALTER SYSTEM SET synchronous_standby_names = 'node_$n'" >/dev/null
  psql_on "$from" "SELECT pg_reload_conf()" >/dev/null
  for _ in $(seq 1 300); do
    [ "$(psql_on "$from" "SELECT count(*) FROM pg_stat_replication WHERE application_name = 'node_$n' AND sync_state = 'sync' AND state = 'streaming'")" = 1 ] && return 0
    sleep 0.1
  done
  echo "pg-ha.sh: the standby node $n did not become synchronous" >&2
  exit 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/a/data" "$dir/a/socket" "$dir/b/socket"
  chown "$server_user" "$dir/a/data" "$dir/a/socket" "$dir/b/socket"
  chmod 700 "$dir/a/data"
  umask 077
  head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$dir/password"
  cp "$dir/password" "$dir/pwfile"; chown "$server_user" "$dir/pwfile"
  as_server "$bindir/initdb" -D "$dir/a/data" -U postgres --auth=scram-sha-256 --pwfile="$dir/pwfile" \
    -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
  # The standby's replication login reads the password from here (a libpq password file).
  { printf '*:*:*:postgres:'; cat "$dir/password"; } >"$dir/pgpass"
  chown "$server_user" "$dir/pgpass"
  launch a
  echo a >"$dir/primary"
  make_standby b
  chmod 644 "$dir/primary"
  cat >"$dir/env.sh" <<ENV
export BREVANE_TEST_PGHA_HOSTS='$dir/a/socket,$dir/b/socket'
export BREVANE_TEST_PGHA_PORT='$port'
export BREVANE_TEST_PGHA_USER='postgres'
export BREVANE_TEST_PGHA_PASSFILE='$dir/password'
export BREVANE_TEST_PGHA_DIR='$dir'
ENV
  echo "pg-ha.sh: PostgreSQL primary $dir/a/socket, synchronous standby $dir/b/socket (settings in $dir/env.sh)"
  ;;
stop)
  for n in a b; do
    if [ -f "$dir/$n/data/postmaster.pid" ]; then
      as_server "$bindir/pg_ctl" -D "$dir/$n/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
  done
  ;;
crash)
  as_server "$bindir/pg_ctl" -D "$dir/$(cat "$dir/primary")/data" -m immediate -w -t 30 stop >/dev/null
  ;;
promote)
  n=$(other "$(cat "$dir/primary")")
  # Alone, the new primary must not wait for a standby that is not there.
  psql_on "$n" "ALTER SYSTEM SET synchronous_standby_names = ''" >/dev/null
  as_server "$bindir/pg_ctl" -D "$dir/$n/data" -w -t 30 promote >/dev/null
  echo "$n" >"$dir/primary"
  ;;
rejoin)
  umask 077
  make_standby "$(other "$(cat "$dir/primary")")"
  ;;
*)
  echo "usage: pg-ha.sh start|stop|crash|promote|rejoin DIR" >&2; exit 2 ;;
esac
