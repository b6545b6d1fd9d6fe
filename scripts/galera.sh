#!/usr/bin/env bash
# A throwaway three-node MariaDB Galera cluster on loopback ports, with HAProxy in front as
# the one address a deployment's alias names (node 1 takes every connection, nodes 2 and 3
# stand by, as a single-writer deployment has it).
#   scripts/galera.sh start DIR       make and start the three nodes and the proxy; writes DIR/env.sh
#   scripts/galera.sh stop DIR        stop them all (the caller removes DIR)
#   scripts/galera.sh kill DIR N      SIGKILL node N (1-3), as a node that goes away would
#   scripts/galera.sh resume DIR N    start node N again; it rejoins its peers (incremental
#                                     transfer where the peers' cache has what it missed)
#   scripts/galera.sh wait DIR SIZE   wait until a running node reports SIZE nodes, all synced
# DIR/env.sh exports BREVANE_TEST_GALERA_HOST (127.0.0.1), BREVANE_TEST_GALERA_PORT (the
# proxy), BREVANE_TEST_GALERA_USER, BREVANE_TEST_GALERA_PASSFILE (a mode-600 file holding a
# password made up for this cluster), BREVANE_TEST_GALERA_NODE1..3 (each node's own SQL port)
# and BREVANE_TEST_GALERA_DIR. The password is never printed or put on a command line.
set -euo pipefail

cmd=${1:?usage: galera.sh start|stop|kill|resume|wait DIR [N]}
dir=${2:?usage: galera.sh start|stop|kill|resume|wait DIR [N]}
dir=$(cd "$(dirname "$dir")" && pwd)/$(basename "$dir") # the nodes want absolute paths
PATH=$PATH:/usr/sbin
provider=/usr/lib/galera/libgalera_smm.so
for need in mariadbd haproxy rsync; do
  command -v "$need" >/dev/null || { echo "galera.sh: no $need (install mariadb-server, galera-4, rsync and haproxy)" >&2; exit 1; }
done
[ -f "$provider" ] || { echo "galera.sh: no $provider (install galera-4)" >&2; exit 1; }
server_user=$( [ "$(id -u)" -eq 0 ] && echo mysql || id -un )

# Ports: node N has SQL base+4(N-1), group +1, incremental transfer +2, state transfer +3;
# the proxy base+12. Chosen at start, kept in DIR/base.
pick_base() {
  local taken b ok p
  taken=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
  for _ in $(seq 1 50); do
    b=$((20000 + (RANDOM % 3000) * 10))
    ok=1
    for p in $(seq "$b" $((b + 12))); do
      grep -qx "$p" <<<"$taken" && { ok=0; break; }
    done
    [ $ok = 1 ] && { echo "$b"; return 0; }
  done
  return 1
}

node_sql() { echo $((base + 4 * ($1 - 1))); }
node_group() { echo $((base + 4 * ($1 - 1) + 1)); }

sql() { # sql N statement...: runs as root on node N's socket
  local n=$1; shift
  env -u MYSQL_PWD mariadb --no-defaults "--socket=$dir/n$n/run/sock" -uroot -N -B -e "$*"
}

launch() { # launch N bootstrap|join
  local n=$1 mode=$2 peers=() m address
  for m in 1 2 3; do [ "$m" = "$n" ] || peers+=("127.0.0.1:$(node_group "$m")"); done
  if [ "$mode" = bootstrap ]; then address=gcomm://; else address="gcomm://$(IFS=,; echo "${peers[*]}")"; fi
  local g; g=$(node_group "$n")
  local start=()
  # After a kill the node's saved position is unknown (-1): recovered from InnoDB, it lets the
  # peers send only what the node missed rather than the whole data directory.
  if [ -f "$dir/n$n/data/grastate.dat" ] && grep -q '^seqno: *-1' "$dir/n$n/data/grastate.dat"; then
    mariadbd "${common[@]}" "--datadir=$dir/n$n/data" "--tmpdir=$dir/n$n/tmp" --wsrep-recover \
      "--log-error=$dir/n$n/run/recover.log" </dev/null >/dev/null 2>&1 || true
    local pos
    pos=$(sed -n 's/.*WSREP: Recovered position: *//p' "$dir/n$n/run/recover.log" | tail -n 1)
    [ -n "$pos" ] && start=("--wsrep_start_position=$pos")
  fi
  mariadbd "${common[@]}" "--datadir=$dir/n$n/data" "--tmpdir=$dir/n$n/tmp" \
    "--port=$(node_sql "$n")" --bind-address=127.0.0.1 "--socket=$dir/n$n/run/sock" \
    "--pid-file=$dir/n$n/run/pid" "--log-error=$dir/n$n/run/error.log" \
    --wsrep_on=ON "--wsrep_provider=$provider" --wsrep_cluster_name=brevane_test \
    "--wsrep_node_name=node$n" "--wsrep_node_address=127.0.0.1:$g" \
    "--wsrep_provider_options=gmcast.listen_addr=tcp://127.0.0.1:$g;ist.recv_addr=127.0.0.1:$((g + 1));gcache.size=32M;evs.suspect_timeout=PT3S;evs.inactive_timeout=PT6S" \
    --wsrep_sst_method=rsync "--wsrep_sst_receive_address=127.0.0.1:$((g + 2))" \
    "--wsrep_cluster_address=$address" "${start[@]}" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/n$n/launched"
}

wait_synced() { # wait_synced N: node N ready and synced with its cluster
  local n=$1 pid
  pid=$(cat "$dir/n$n/launched")
  for _ in $(seq 1 1200); do
    if [ -S "$dir/n$n/run/sock" ] && [ "$(sql "$n" "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2)" = Synced ]; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || { tail -n 30 "$dir/n$n/run/error.log" >&2; return 1; }
    sleep 0.1
  done
  tail -n 30 "$dir/n$n/run/error.log" >&2
  return 1
}

proxy() {
  cat >"$dir/haproxy.cfg" <<CFG
global
  maxconn 2000
defaults
  mode tcp
  timeout connect 2s
  timeout client 1h
  timeout server 1h
  retries 2
  option redispatch
listen galera
  bind 127.0.0.1:$((base + 12))
  default-server inter 300ms fall 2 rise 2 on-marked-down shutdown-sessions
  server node1 127.0.0.1:$(node_sql 1) check
  server node2 127.0.0.1:$(node_sql 2) check backup
  server node3 127.0.0.1:$(node_sql 3) check backup
CFG
  haproxy -f "$dir/haproxy.cfg" -D -p "$dir/haproxy.pid" >"$dir/haproxy.log" 2>&1
}

stop_pid() {
  local pid=$1 signal=$2
  kill "-$signal" "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
}

[ "$cmd" != start ] && base=$(cat "$dir/base")
common=(--no-defaults "--user=$server_user" --lower-case-table-names=1 --innodb-log-file-size=16M
  --innodb-buffer-pool-size=64M --binlog_format=ROW --default_storage_engine=InnoDB
  --innodb_autoinc_lock_mode=2 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci
  --max-connections=300 --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --skip-name-resolve)

case "$cmd" in
start)
  mkdir -p "$dir"
  chmod 755 "$dir"
  base=$(pick_base) || { echo "galera.sh: no free ports" >&2; exit 1; }
  echo "$base" >"$dir/base"
  install_pids=()
  for n in 1 2 3; do
    mkdir -p "$dir/n$n/data" "$dir/n$n/run" "$dir/n$n/tmp"
    chown "$server_user" "$dir/n$n/data" "$dir/n$n/run" "$dir/n$n/tmp"
    (umask 077; mariadb-install-db "${common[@]}" "--datadir=$dir/n$n/data" "--tmpdir=$dir/n$n/tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/n$n/install.log" 2>&1) &
    install_pids+=($!)
  done
  for pid in "${install_pids[@]}"; do wait "$pid" || { cat "$dir"/n*/install.log >&2; exit 1; }; done
  umask 077
  launch 1 bootstrap
  wait_synced 1
  head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$dir/password"
  # Through stdin, so that the password stays off every command line; replicated to the
  # joiners by their state transfer.
  mariadb --no-defaults "--socket=$dir/n1/run/sock" -uroot <<SQL
CREATE USER 'brevane'@'127.0.0.1' IDENTIFIED BY '$(cat "$dir/password")';
GRANT ALL PRIVILEGES ON *.* TO 'brevane'@'127.0.0.1' WITH GRANT OPTION;
SQL
  # One joiner at a time: a donor serves one state transfer.
  for n in 2 3; do launch "$n" join; wait_synced "$n"; done
  proxy
  cat >"$dir/env.sh" <<ENV
export BREVANE_TEST_GALERA_HOST='127.0.0.1'
export BREVANE_TEST_GALERA_PORT='$((base + 12))'
export BREVANE_TEST_GALERA_USER='brevane'
export BREVANE_TEST_GALERA_PASSFILE='$dir/password'
export BREVANE_TEST_GALERA_NODE1='$(node_sql 1)'
export BREVANE_TEST_GALERA_NODE2='$(node_sql 2)'
export BREVANE_TEST_GALERA_NODE3='$(node_sql 3)'
export BREVANE_TEST_GALERA_DIR='$dir'
ENV
  echo "galera.sh: three Galera nodes, HAProxy on 127.0.0.1:$((base + 12)) (settings in $dir/env.sh)"
  ;;
stop)
  [ -f "$dir/haproxy.pid" ] && stop_pid "$(cat "$dir/haproxy.pid")" TERM
  for n in 1 2 3; do
    [ -f "$dir/n$n/launched" ] && stop_pid "$(cat "$dir/n$n/launched")" TERM &
  done
  wait
  ;;
kill)
  n=${3:?usage: galera.sh kill DIR N}
  pid=$(cat "$dir/n$n/launched")
  kill -KILL "$pid"
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$dir/n$n/run/sock" "$dir/n$n/run/pid"
  ;;
resume)
  n=${3:?usage: galera.sh resume DIR N}
  if kill -0 "$(cat "$dir/n$n/launched")" 2>/dev/null; then
    echo "galera.sh: node $n is running" >&2; exit 1
  fi
  umask 077
  launch "$n" join
  wait_synced "$n"
  # The proxy takes the node back after two checks 300 ms apart.
  sleep 1
  ;;
wait)
  size=${3:?usage: galera.sh wait DIR SIZE}
  for _ in $(seq 1 600); do
    for n in 1 2 3; do
      [ -S "$dir/n$n/run/sock" ] || continue
      [ "$(sql "$n" "SHOW STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | cut -f2)" = "$size" ] && exit 0
    done
    sleep 0.1
  done
  echo "galera.sh: the cluster did not reach $size nodes" >&2
  exit 1
  ;;
*)
  echo "usage: galera.sh start|stop|kill|resume|wait DIR [N]" >&2; exit 2 ;;
esac
