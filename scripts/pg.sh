#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and benchmarks, on a unix socket only.
#   scripts/pg.sh start DIR   initialise and start a cluster under DIR; writes DIR/env.sh
#   scripts/pg.sh start DIR durable   the same with fsync, synchronous_commit and
#                             full_page_writes on (the benchmarks' durable figures)
#   scripts/pg.sh start DIR tcp   the same, listening also on 127.0.0.1 at a free port (for
#                             clients without unix sockets, such as the Windows build under Wine)
#   scripts/pg.sh stop DIR    stop it (the caller removes DIR)
#   scripts/pg.sh crash DIR   stop it at once (-m immediate), as a server that goes away would
#   scripts/pg.sh resume DIR  start a cluster that start made and crash or stop ended
# DIR/env.sh exports BREVANE_TEST_PG_HOST (the socket directory), BREVANE_TEST_PG_PORT,
# BREVANE_TEST_PG_USER and BREVANE_TEST_PG_PASSFILE (a mode-600 file holding a password made
# up for this cluster). The password itself is never printed or put on a command line.
set -euo pipefail

cmd=${1:?usage: pg.sh start|stop|crash|resume DIR}
dir=${2:?usage: pg.sh start|stop|crash|resume DIR}
durable=${3:-}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/pg_ctl" ] || { echo "pg.sh: no PostgreSQL server binaries (install the postgresql package)" >&2; exit 1; }

# root may not run the server: run it as the postgres system user then.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
server_user=$( [ "$(id -u)" -eq 0 ] && echo postgres || id -un )
port=5432
listen=
# A cluster started with tcp keeps its address and port across crash and resume.
if [ -f "$dir/listen" ]; then read -r listen port < "$dir/listen"; fi

# Tests need no durability; the benchmarks' durable figures do (kept for resume in DIR/durable).
start_server() {
  local settings="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  if [ -f "$dir/durable" ]; then
    settings="-c fsync=on -c synchronous_commit=on -c full_page_writes=on"
  fi
  as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/socket/server.log" -w -t 30 \
    -o "-p $port -k $dir/socket -c listen_addresses='$listen' $settings" \
    start >/dev/null
}

run_server() {
  start_server || { cat "$dir/socket/server.log" >&2; exit 1; }
}

# Concurrent runs each take a port nobody holds: a port found taken makes the start fail and
# another is tried.
run_server_on_free_port() {
  listen=127.0.0.1
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((20000 + RANDOM % 30000))
    if start_server; then
      echo "$listen $port" > "$dir/listen"
      return 0
    fi
  done
  cat "$dir/socket/server.log" >&2
  exit 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/data" "$dir/socket"
  chown "$server_user" "$dir/data" "$dir/socket"
  chmod 700 "$dir/data"
  umask 077
  head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$dir/password"
  # initdb reads the password file as the server user.
  cp "$dir/password" "$dir/pwfile"; chown "$server_user" "$dir/pwfile"
  as_server "$bindir/initdb" -D "$dir/data" -U postgres --auth=scram-sha-256 --pwfile="$dir/pwfile" \
    -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/pwfile"
  if [ "$durable" = durable ]; then touch "$dir/durable"; fi
  host=$dir/socket
  if [ "${3:-}" = tcp ]; then
    run_server_on_free_port
    host=$listen
  else
    run_server
  fi
  cat > "$dir/env.sh" <<ENV
export BREVANE_TEST_PG_HOST='$host'
export BREVANE_TEST_PG_PORT='$port'
export BREVANE_TEST_PG_USER='postgres'
export BREVANE_TEST_PG_PASSFILE='$dir/password'
ENV
  echo "pg.sh: PostgreSQL running on $host port $port (settings in $dir/env.sh)"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null || true
  fi
  ;;
crash)
  as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
  ;;
resume)
  run_server
  ;;
*)
  echo "usage: pg.sh start|stop|crash|resume DIR" >&2; exit 2 ;;
esac
