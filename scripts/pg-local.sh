#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for development and tests: initdb in a temporary folder,
# a free loopback port, trust authentication for the user "zqr".
#
#   scripts/pg-local.sh              start, print the URL, stop and delete on Ctrl-C / exit
#   scripts/pg-local.sh start [DIR]  start in the background and print the URL; with DIR,
#                                    also write it to DIR/url (DIR/cluster names the cluster)
#   scripts/pg-local.sh stop DIR     stop that cluster and delete it and DIR
#   scripts/pg-local.sh pause DIR    stop that cluster's server, keeping its data (tests of a lost database)
#   scripts/pg-local.sh resume DIR   start it again on the same port
#
# The server refuses to run as root, so under root the cluster runs as "nobody", in a
# folder under /tmp that it can reach.
set -euo pipefail

bindir() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dir" ]; then
    echo "pg-local: PostgreSQL is not installed (apt-get install postgresql)" >&2
    exit 1
  fi
  echo "$dir"
}

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts a cluster; sets CLUSTER and URL.
start_cluster() {
  local bin port tries=0
  bin=$(bindir)
  CLUSTER=$(mktemp -d /tmp/zqr-pg-XXXXXX)
  if [ "$(id -u)" = 0 ]; then chown nobody:nogroup "$CLUSTER"; fi
  chmod 700 "$CLUSTER"
  as_owner "$bin/initdb" -D "$CLUSTER/data" -U zqr --auth=trust -E UTF8 --no-sync >"$CLUSTER.initdb.log" 2>&1 || {
    cat "$CLUSTER.initdb.log" >&2
    exit 1
  }
  rm -f "$CLUSTER.initdb.log"
  # Throw-away data: no fsync. Each service instance keeps a pool of connections.
  while :; do
    port=$((20000 + RANDOM % 30000))
    options="-p $port -k $CLUSTER -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=600"
    if ! port_in_use "$port" &&
      as_owner "$bin/pg_ctl" -D "$CLUSTER/data" -l "$CLUSTER/server.log" -w -t 60 -o "$options" start >/dev/null; then
      echo "$options" >"$CLUSTER/options"
      break
    fi
    tries=$((tries + 1))
    if [ "$tries" -ge 10 ]; then
      cat "$CLUSTER/server.log" >&2 || true
      exit 1
    fi
  done
  URL="postgresql://zqr@127.0.0.1:$port/postgres"
}

stop_cluster() {
  local cluster=$1
  if [ -d "$cluster/data" ]; then as_owner "$(bindir)/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$cluster"
}

stop_dir() {
  local dir=$1
  if [ -f "$dir/cluster" ]; then stop_cluster "$(cat "$dir/cluster")"; fi
  rm -rf "$dir"
}

case "${1:-}" in
  start)
    if [ -n "${2:-}" ]; then stop_dir "$2"; fi # one left by an interrupted run
    start_cluster
    if [ -n "${2:-}" ]; then
      mkdir -p "$2"
      echo "$CLUSTER" >"$2/cluster"
      echo "$URL" >"$2/url"
    fi
    echo "$URL"
    ;;
  stop)
    [ -n "${2:-}" ] || { echo "usage: $0 stop DIR" >&2; exit 2; }
    stop_dir "$2"
    ;;
  pause | resume)
    [ -n "${2:-}" ] && [ -f "$2/cluster" ] || { echo "usage: $0 $1 DIR (a cluster made by start DIR)" >&2; exit 2; }
    cluster=$(cat "$2/cluster")
    if [ "$1" = pause ]; then
      as_owner "$(bindir)/pg_ctl" -D "$cluster/data" -m fast -w stop >/dev/null
    else
      as_owner "$(bindir)/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 -o "$(cat "$cluster/options")" start >/dev/null
    fi
    ;;
  "")
    CLUSTER=
    trap '[ -n "$CLUSTER" ] && stop_cluster "$CLUSTER"' EXIT
    trap 'exit 0' INT TERM
    start_cluster
    echo "PostgreSQL for Zentrovale: $URL"
    echo "  zentrovale-server --data DIR --database $URL"
    echo "Ctrl-C stops it and deletes its data."
    while :; do sleep 3600 & wait $!; done
    ;;
  *) echo "usage: $0 [start [DIR] | stop DIR | pause DIR | resume DIR]" >&2; exit 2 ;;
esac
