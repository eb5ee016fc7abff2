#!/usr/bin/env bash
# farm-demo.sh — a farm of three Vantoria servers on one PostgreSQL
# registry, on this machine: a throwaway database cluster, three nodes
# (prefixes) whose registry.conf names one database, each QUIRN.EXE on a
# loopback port of its own over the demonstration's documents (one tree,
# drive C:'s www of the first node). It changes index.htm's File ACL, shows
# that every node still answers from its cache, sends one Flush on the first
# node, and shows all three answering with the new ACL. Everything lives in
# a temporary directory and goes when the script ends (after Enter, when run
# from a terminal, so the nodes can be tried with curl meanwhile).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh normal >/dev/null
bin=$PWD/build-normal/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/vantoria-farm-XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/pg-cluster.sh stop "$work/pg.state" >/dev/null 2>&1 || true
  rm -rf -- "$work"
}
trap finish EXIT

echo "== A database: a throwaway PostgreSQL cluster"
bash scripts/pg-cluster.sh start "$work/pg.state"
cluster=$(sed -n 's/^conninfo=//p' "$work/pg.state")
psql "$cluster" -qc "CREATE DATABASE farm"
farm=${cluster% dbname=*}" dbname=farm"

echo "== Node 1: the demonstration installation, its registry moved into the database"
export VANTORIA_PREFIX=$work/node1
bash scripts/make-demo.sh build-normal >"$work/setup.log" 2>&1 || { cat "$work/setup.log" >&2; exit 1; }
"$bin/regtool" migrate "$farm" | sed 's/^/   /'
for n in 2 3; do
  # Another node: the same registry.conf, and the same documents (a share).
  node=$work/node$n
  mkdir -p "$node/drives/c/WINNT/system32"
  ln -s "$work/node1/drives/c/www" "$node/drives/c/www"
  install -m 0600 "$work/node1/registry.conf" "$node/registry.conf"
done
echo "   Nodes 2 and 3: the same registry.conf (0600), C:\\www shared"

declare -A url
for n in 1 2 3; do
  VANTORIA_PREFIX=$work/node$n "$bin/QUIRN.EXE" --listen 127.0.0.1 --port 0 \
    >"$work/node$n.out" 2>"$work/node$n.err" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^Listening' "$work/node$n.out" && break
    sleep 0.1
  done
  url[$n]=$(sed -n 's/^Listening on //p' "$work/node$n.out")
  [ -n "${url[$n]}" ] || { echo "node $n did not start:" >&2; cat "$work/node$n.err" >&2; exit 1; }
  echo "== Node $n serves on ${url[$n]}"
done

show() {
  for n in 1 2 3; do
    printf '   node %s: GET %sindex.htm -> %s\n' "$n" "${url[$n]}" \
      "$(curl -s -o /dev/null -w '%{http_code}' "${url[$n]}index.htm")"
  done
}
echo "== Every node answers"
show
echo "== index.htm's File ACL now refuses everybody (aclset on node 1); each node answers from its cache"
VANTORIA_PREFIX=$work/node1 "$bin/aclset" 'C:\www\index.htm' --set-from /dev/stdin \
  <<<$'Reject-user:\t*, *, *, Default' | sed 's/^/   /'
show
echo "== One Flush on node 1 (vantsvc --flush): the database tells nodes 2 and 3"
VANTORIA_PREFIX=$work/node1 "$bin/vantsvc" --flush | sed 's/^/   /'
sleep 1
show
if [ -t 0 ]; then
  echo "== Try them with curl; the same registry: VANTORIA_PREFIX=$work/node2 $bin/regtool list 'HKLM\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms'"
  read -r -p "Press Enter to stop the farm. " _
fi
