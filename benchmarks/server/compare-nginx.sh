#!/usr/bin/env bash
# compare-nginx.sh [BUILD_DIR] — QUIRN.EXE against nginx serving the same
# generated tree, driven by wrk on loopback in the same run, at two loads
# (wrk -t8 -c256 and -t4 -c64). Not part of the test command; installs
# nginx, wrk and strace when they are missing (as root).
#
# Cases, each a document of 512 bytes:
#   (a) public    one document, no rule
#   (b) address   one document behind the File ACL
#                 "Allow-user: *, *, 127.0.0.*, *" (nginx: "allow
#                 127.0.0.0/24; deny all;" on its folder)
#   (c) many      20,000 documents (100 folders of 200), each behind that
#                 File ACL, asked at random (random-documents.lua); QUIRN
#                 with its ACL cache limit set to 32,768
# Goals: QUIRN's (a) and (b) at least 0.9x nginx's (a); QUIRN's (c) at
# least 0.7x its own (b); at most 6 system calls per request in (a) and
# (b) (strace -c -f over the requests of a short wrk run, divided by their
# number; the watching thread's reads of change notices are shown apart:
# they follow what changes in the watched folders, not the requests).
#
# Environment: DURATION (wrk seconds, default 10); CACHE_LIMIT_VALUE, the
# registry value that sets the ACL cache's limit (default ACLCacheLimit).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-normal}" && pwd)
bin=$build/bin
duration=${DURATION:-10}
cache_value=${CACHE_LIMIT_VALUE:-ACLCacheLimit}
loads=("8 256" "4 64")

. "$(dirname "$0")/nginx-side.sh"
install_missing wrk:wrk nginx:nginx strace:strace
python3 - "$www" <<'PY'
import os, sys
www = sys.argv[1]
body = "<p>" + "x" * 500 + "</p>\n"
rule = "Allow-user: *, *, 127.0.0.*, *\n"
def put(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
for i in range(100):
    put(f"{www}/pub/doc{i}.htm", body)
    put(f"{www}/lan/doc{i}.htm", body)
    put(f"{www}/lan/$QUIRN$.ACL/doc{i}.htm", rule)
for d in range(100):
    for i in range(200):
        put(f"{www}/many/d{d:02d}/doc{i:03d}.htm", body)
        put(f"{www}/many/d{d:02d}/$QUIRN$.ACL/doc{i:03d}.htm", rule)
PY
import_site "\"$cache_value\"=dword:$(printf '%08x' 32768)" ""
hide=('C:\www\lan\$QUIRN$.ACL')
for d in $(seq -w 0 99); do hide+=("C:\\www\\many\\d$d\\\$QUIRN\$.ACL"); done
"$bin/attrib" +H "${hide[@]}" >/dev/null
start_servers auto "sendfile on;" "tcp_nopush on;" "keepalive_requests 1000000;" "keepalive_timeout 65;" \
  "default_type text/html;" "server {" "  listen 127.0.0.1:NGINX_PORT;" "  root $www;" \
  "  location /lan/ { allow 127.0.0.0/24; deny all; }" "  location /many/ { allow 127.0.0.0/24; deny all; }" "}"

q=http://127.0.0.1:$quirn_port
n=http://127.0.0.1:$nginx_port
for url in "$q/pub/doc7.htm" "$q/lan/doc7.htm" "$q/many/d42/doc123.htm" "$n/pub/doc7.htm" "$n/lan/doc7.htm" \
           "$n/many/d42/doc123.htm"; do
  status=$(curl -s -o /dev/null -w '%{http_code}' "$url")
  [ "$status" = 200 ] || { echo "$url answers $status, not 200" >&2; exit 1; }
done
lua=$root/benchmarks/server/random-documents.lua

rss_kb() {  # pid... -> the sum of their resident sets
  local total=0 pid
  for pid in "$@"; do total=$((total + $(kb "$pid" VmRSS))); done
  echo "$total"
}
nginx_pids() { echo "$(cat "$work/nginx/nginx.pid") $(pgrep -P "$(cat "$work/nginx/nginx.pid")" | tr '\n' ' ')"; }

wrk_run() {  # threads connections seconds url [lua] -> wrk's output
  wrk -t"$1" -c"$2" -d"$3s" --latency ${5:+-s "$5"} "$4"
}
run() {  # name threads connections url [lua]
  local out rps p50 p99 errors
  out=$(wrk_run "$2" "$3" "$duration" "$4" "${5:-}")
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(awk '/Non-2xx/ {print $5}' <<<"$out")
  printf '%-22s %-9s %12s %10s %10s %s\n' "$1" "-t$2 -c$3" "$rps" "$p50" "$p99" "${errors:+non-2xx: $errors}"
  echo "$rps" > "$work/rps.$1.$2.$3"
}

# The ACL cache filled once, as a site that has run a while has it.
wrk_run 8 64 5 "$q/many/" "$lua" >/dev/null

idle_kb=$(rss_kb "$quirn")
echo "wrk -d${duration}s on loopback; $(nproc) processors; nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/.*\///')"
printf '%-22s %-9s %12s %10s %10s\n' case load requests/s p50 p99
for load in "${loads[@]}"; do
  set -- $load
  run quirn-public "$1" "$2" "$q/pub/doc7.htm"
  run nginx-public "$1" "$2" "$n/pub/doc7.htm"
  run quirn-address "$1" "$2" "$q/lan/doc7.htm"
  run nginx-address "$1" "$2" "$n/lan/doc7.htm"
  run quirn-many "$1" "$2" "$q/many/" "$lua"
  run nginx-many "$1" "$2" "$n/many/" "$lua"
done
busy_kb=$(rss_kb "$quirn")
nginx_kb=$(rss_kb $(nginx_pids))

ratio() { awk -v x="$(cat "$work/rps.$1")" -v y="$(cat "$work/rps.$2")" 'BEGIN {printf "%.2f", x / y}'; }
echo
for load in "${loads[@]}"; do
  set -- $load
  l="$1.$2"
  echo "-t$1 -c$2:"
  echo "  (a) public:  QUIRN / nginx (a) = $(ratio quirn-public.$l nginx-public.$l)   (goal >= 0.9)"
  echo "  (b) address: QUIRN / nginx (a) = $(ratio quirn-address.$l nginx-public.$l)   (goal >= 0.9)"
  echo "  (c) many:    QUIRN (c) / QUIRN (b) = $(ratio quirn-many.$l quirn-address.$l)   (goal >= 0.7);" \
       "nginx (c) / nginx (a) = $(ratio nginx-many.$l nginx-public.$l)"
done

# System calls per request: strace over a short run of each case.
echo
echo "system calls per request (strace -c -f, wrk -t2 -c16 -d3s):"
count_calls() {  # name pid... -- url [lua]
  local name=$1; shift
  local pids=()
  while [ "$1" != -- ]; do pids+=(-p "$1"); shift; done
  shift
  strace -c -f -q "${pids[@]}" -o "$work/strace.$name" &
  local tracer=$!
  sleep 1
  local requests
  requests=$(wrk_run 2 16 3 "$1" "${2:-}" | awk '/requests in/ {print $1}')
  sleep 0.5
  kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
  awk -v n="$requests" -v name="$name" '
    $NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ {
      calls = $4; sc = $NF
      if (sc == "total") next
      if (sc == "read" || sc == "futex" || sc == "poll" || sc == "restart_syscall") { apart = apart sprintf(" %s %.2f", sc, calls / n); next }
      if (sc == "epoll_wait") { wait = calls / n; next }
      per += calls / n; list = list sprintf(" %s %.2f", sc, calls / n)
    }
    END { printf "  %-14s %5.2f per request (%d requests):%s; epoll_wait %.2f; apart:%s\n", name, per, n, list, wait, apart }
  ' "$work/strace.$name"
}
count_calls quirn-public "$quirn" -- "$q/pub/doc7.htm"
count_calls quirn-address "$quirn" -- "$q/lan/doc7.htm"
count_calls quirn-many "$quirn" -- "$q/many/" "$lua"
count_calls nginx-public $(nginx_pids) -- "$n/pub/doc7.htm"
echo
echo "resident memory: QUIRN idle (cache filled) $((idle_kb / 1024)) MB, after the runs $((busy_kb / 1024)) MB;" \
     "nginx (master and workers) $((nginx_kb / 1024)) MB"
