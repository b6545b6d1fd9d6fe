#!/usr/bin/env bash
# A throwaway Firebird 3 server for tests and benchmarks: Debian's server binary run as a
# private process with its own configuration, lock directory and security database, on a
# loopback port picked free at start (Firebird has no unix socket on Linux).
#   scripts/firebird.sh start DIR   set up and start a server under DIR; writes DIR/env.sh
#   scripts/firebird.sh stop DIR    stop it (the caller removes DIR)
#   scripts/firebird.sh crash DIR   kill it at once, as a server that goes away would
#   scripts/firebird.sh resume DIR  start again, on the same port and configuration, a server
#                                   that start made and crash or stop ended
# DIR/env.sh exports BREVANE_TEST_FB_HOST (127.0.0.1), BREVANE_TEST_FB_PORT,
# BREVANE_TEST_FB_USER, BREVANE_TEST_FB_PASSFILE (a mode-600 file holding a password made up
# for this server) and BREVANE_TEST_FB_DIR (where the server may create databases). The
# user may create databases. Passwords are never printed or put on a command line.
set -euo pipefail

cmd=${1:?usage: firebird.sh start|stop|crash|resume DIR}
dir=${2:?usage: firebird.sh start|stop|crash|resume DIR}
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[ -d "$lib" ] || lib=$(ls -d /usr/lib/*/firebird/3.0 2>/dev/null | head -n 1)
server=/usr/sbin/firebird
[ -x "$server" ] && [ -d "$lib/plugins" ] || {
  echo "firebird.sh: no Firebird 3 server (install the firebird3.0-server and firebird3.0-utils packages)" >&2; exit 1; }

stop_server() {
  local pid=$1
  # SIGTERM is at times ignored: give it two seconds, then SIGKILL.
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
}

# Starts the server of DIR's configuration, as the shell's $port says, and waits until this
# process listens there; fails if it does not.
launch() {
  export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  "$server" </dev/null >>"$dir/server.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/pid"
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    # Listening, and by this process (another run may have taken the port meanwhile).
    if ss -Htlnp "sport = :$port" | grep -q "pid=$pid,"; then return 0; fi
    sleep 0.02
  done
  stop_server "$pid"
  rm -f "$dir/pid"
  return 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  mkdir -p "$dir/root" "$dir/lock" "$dir/tmp" "$dir/db"
  # Started as root, the server goes on as the firebird user: it must read its configuration
  # and write its lock, temporary and database directories.
  chmod 755 "$dir/root"
  chmod 1777 "$dir/lock" "$dir/tmp" "$dir/db"
  ln -sf "$lib/plugins" "$lib/firebird.msg" "$dir/root/"
  # The international character sets (WIN1252 and the rest) load only from a module file that
  # lies in the root itself: through a link the server finds it but installs none of them.
  mkdir -p "$dir/root/intl"
  cp "$lib/intl/libfbintl.so" "$dir/root/intl/"
  ln -sf "$lib/intl/fbintl.conf" "$dir/root/intl/"
  cp "$lib/plugins.conf" "$dir/root/"
  chmod 644 "$dir/root/plugins.conf"
  (umask 077
   head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$dir/password"
   head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$dir/sysdba")
  echo "security.db = $dir/security.fdb" >"$dir/root/databases.conf"
  write_conf() {
    # A page cache of 128 MB (the default is 16 MB), as a server for a million-row item master
    # would have.
    printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\nDefaultDbCachePages = 16384\n' \
      "$1" "$dir/security.fdb" >"$dir/root/firebird.conf"
  }
  # Written before anything runs with FIREBIRD set: without it, even the embedded engine would
  # use the system's security database.
  write_conf 3050
  export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp"
  # The security database and its users, made through the embedded engine (no server yet).
  isql-fb -q -user SYSDBA >"$dir/setup.log" 2>&1 <<SQL || { cat "$dir/setup.log" >&2; exit 1; }
create database '$dir/security.fdb';
create user SYSDBA password '$(cat "$dir/sysdba")';
create user BREVANE password '$(cat "$dir/password")';
grant create database to user BREVANE;
commit;
SQL
  [ "$(id -u)" -eq 0 ] && chown firebird "$dir/security.fdb" 2>/dev/null || true
  for attempt in $(seq 1 20); do
    port=$(( 20000 + RANDOM % 40000 ))
    ss -Htln "sport = :$port" | grep -q . && continue
    write_conf "$port"
    : >"$dir/server.log"
    launch && break
  done
  [ -f "$dir/pid" ] || { echo "firebird.sh: the server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
  cat > "$dir/env.sh" <<ENV
export BREVANE_TEST_FB_HOST='127.0.0.1'
export BREVANE_TEST_FB_PORT='$port'
export BREVANE_TEST_FB_USER='BREVANE'
export BREVANE_TEST_FB_PASSFILE='$dir/password'
export BREVANE_TEST_FB_DIR='$dir/db'
export BREVANE_TEST_FB_PIDFILE='$dir/pid'
ENV
  echo "firebird.sh: Firebird running on 127.0.0.1:$port (settings in $dir/env.sh)"
  ;;
stop)
  [ -f "$dir/pid" ] && stop_server "$(cat "$dir/pid")"
  ;;
crash)
  pid=$(cat "$dir/pid")
  kill -KILL "$pid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$dir/pid"
  ;;
resume)
  port=$(sed -n 's/^RemoteServicePort = //p' "$dir/root/firebird.conf")
  # The port a killed server held may take a moment to be free again.
  for _ in $(seq 1 5); do launch && break; sleep 0.2; done
  [ -f "$dir/pid" ] || { echo "firebird.sh: the server did not start again on port $port" >&2; tail -n 20 "$dir/server.log" >&2; exit 1; }
  echo "firebird.sh: Firebird running again on 127.0.0.1:$port"
  ;;
*)
  echo "usage: firebird.sh start|stop|crash|resume DIR" >&2; exit 2 ;;
esac
