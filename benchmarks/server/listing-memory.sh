#!/usr/bin/env bash
# listing-memory.sh [BUILD_DIR] — what listing a directory of 100,000 files
# costs QUIRN.EXE in memory, beside nginx's autoindex of the same directory
# in the same run: the resident set idle, its peak during one listing and
# during eight at once, and what stays after. Not part of the test command;
# installs nginx when it is missing (as root).
#
# Goal: a listing is sent in bounded pieces: its peak at most 2 MB over the
# idle figure, and memory back within 10 MB of idle afterwards, for one
# listing and for eight at once. The server's first look into a folder
# (any request below it) reads the folder's names into the index that path
# resolution keeps; that is measured apart, and "idle" is the server that
# has it.
#
# Environment: FILES (default 100000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-normal}" && pwd)
bin=$build/bin
files=${FILES:-100000}

. "$(dirname "$0")/nginx-side.sh"
install_missing nginx:nginx
python3 - "$www/big" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    with open(f"{folder}/document-{i:06d}.htm", "w") as f:
        f.write("<p>x</p>\n")
PY
import_site "" '"BrowsingEnabled"=dword:00000001'
start_servers 1 "server { listen 127.0.0.1:NGINX_PORT; root $www; autoindex on; }"

# listings PID URL N: N listings at once; prints "seconds peak-over-idle after-over-idle" in MB
listings() {
  local pid=$1 url=$2 n=$3 idle start i pids=()
  idle=$(kb "$pid" VmRSS)
  echo 5 > "/proc/$pid/clear_refs"  # the peak starts again from now
  start=$(date +%s.%N)
  for i in $(seq "$n"); do curl -s -o "$work/listing.$i" "$url" & pids+=($!); done
  wait "${pids[@]}"
  local took
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}')
  sleep 1
  local lines
  lines=$(grep -o 'href="document-' "$work/listing.1" | wc -l)
  [ "$lines" -eq "$files" ] || { echo "$url listed $lines of $files files" >&2; exit 1; }
  awk -v t="$took" -v i="$idle" -v p="$(kb "$pid" VmHWM)" -v a="$(kb "$pid" VmRSS)" \
    'BEGIN {printf "%6.2f s %8.1f MB %8.1f MB (idle %.1f MB)", t, (p - i) / 1024, (a - i) / 1024, i / 1024}'
}
worker=$(pgrep -P "$(cat "$work/nginx/nginx.pid")" | head -1)
fresh=$(kb "$quirn" VmRSS)
curl -s -o /dev/null "http://127.0.0.1:$quirn_port/big/missing.htm"
sleep 0.5
echo "QUIRN: $((fresh / 1024)) MB fresh; the folder's name index (a request below it) $(awk -v a="$fresh" \
  -v b="$(kb "$quirn" VmRSS)" 'BEGIN {printf "%.1f", (b - a) / 1024}') MB more"
echo "listing $files files; peak and after are over the idle resident set"
printf '%-24s %8s %11s %11s\n' case time peak after
printf '%-24s %s\n' "QUIRN one listing" "$(listings "$quirn" "http://127.0.0.1:$quirn_port/big/" 1)"
printf '%-24s %s\n' "QUIRN eight at once" "$(listings "$quirn" "http://127.0.0.1:$quirn_port/big/" 8)"
printf '%-24s %s\n' "nginx one listing" "$(listings "$worker" "http://127.0.0.1:$nginx_port/big/" 1)"
printf '%-24s %s\n' "nginx eight at once" "$(listings "$worker" "http://127.0.0.1:$nginx_port/big/" 8)"
echo "goal: QUIRN's peak at most 2 MB over idle, after within 10 MB of idle"
