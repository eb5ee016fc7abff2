#!/usr/bin/env bash
# pg-cluster.sh start|stop|pause|resume STATEFILE — a throwaway PostgreSQL
# cluster for the tests and the farm demonstration.
#
# start: initdb into a new temporary directory as an unprivileged user
# (nobody when run as root: PostgreSQL refuses to run as root), with its
# Unix socket in that directory and a free loopback port, password
# authentication for the one role "vantoria", and settings for speed over
# durability (it is thrown away). It writes to STATEFILE the directory, the
# server's pid and a libpq connection string for the database "postgres";
# an earlier cluster of the same STATEFILE is stopped first.
# stop: stops the cluster of STATEFILE and removes its directory.
# pause, resume: stops the server and starts it again on the same directory
# and port, as a database that goes away for a while.
# Both need postgresql-15 (scripts/setup-deps.sh installs it).
set -euo pipefail

usage() { echo "usage: pg-cluster.sh start|stop|pause|resume STATEFILE" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
state=$2

bindir=""
for dir in /usr/lib/postgresql/*/bin; do
  [ -x "$dir/initdb" ] && bindir=$dir
done
if [ -z "$bindir" ]; then
  echo "pg-cluster.sh: PostgreSQL is not installed (bash scripts/setup-deps.sh installs it)" >&2
  exit 1
fi

# Runs a server program as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  [ -f "$state" ] || return 0
  local dir
  dir=$(sed -n 's/^dir=//p' "$state")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in
    */vantoria-pg-*) rm -rf -- "$dir" ;;
  esac
  rm -f -- "$state"
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

case "$action" in
  stop)
    stop_cluster
    ;;
  pause|resume)
    dir=$(sed -n 's/^dir=//p' "$state")
    if [ "$action" = pause ]; then
      as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    else
      as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
    fi
    ;;
  start)
    stop_cluster
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vantoria-pg-XXXXXX")
    password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$password" >"$dir/pwfile"
    if [ "$(id -u)" -eq 0 ]; then chown -R nobody "$dir"; fi
    chmod 0700 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U vantoria --pwfile="$dir/pwfile" \
      --auth=scram-sha-256 --encoding=UTF8 --locale=C >"$dir/initdb.log" 2>&1 || {
      cat "$dir/initdb.log" >&2
      rm -rf -- "$dir"
      exit 1
    }
    rm -f "$dir/pwfile"
    port=$(( 20000 + RANDOM % 30000 ))
    while port_in_use "$port"; do port=$(( 20000 + RANDOM % 30000 )); done
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
max_connections = 300
shared_buffers = 32MB
fsync = off
synchronous_commit = off
full_page_writes = off
log_min_messages = warning
EOF
    if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
      cat "$dir/server.log" >&2 || true
      rm -rf -- "$dir"
      exit 1
    fi
    pid=$(head -1 "$dir/data/postmaster.pid")
    {
      echo "dir=$dir"
      echo "pid=$pid"
      echo "port=$port"
      echo "conninfo=host=$dir port=$port user=vantoria password=$password dbname=postgres"
    } >"$state"
    chmod 0600 "$state"
    ;;
  *) usage ;;
esac
