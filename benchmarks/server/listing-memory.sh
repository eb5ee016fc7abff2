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

if [ ! -x /usr/sbin/nginx ]; then
  [ "$(id -u)" -eq 0 ] || { echo "Missing: nginx. Run as root: apt-get install -y nginx" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx
fi
[ -x "$bin/QUIRN.EXE" ] || { echo "no $bin/QUIRN.EXE; build first" >&2; exit 1; }

work=$(mktemp -d /var/tmp/vantoria-listing-XXXXXX)
chmod 755 "$work"
quirn=""
cleanup() {
  [ -n "$quirn" ] && kill "$quirn" 2>/dev/null && wait "$quirn" 2>/dev/null
  [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT

export VANTORIA_PREFIX=$work/prefix
mkdir -p "$VANTORIA_PREFIX/drives/c/WINNT/system32" "$VANTORIA_PREFIX/run" "$work/nginx"
chmod 700 "$VANTORIA_PREFIX/run"
www=$VANTORIA_PREFIX/drives/c/www
python3 - "$www/big" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    with open(f"{folder}/document-{i:06d}.htm", "w") as f:
        f.write("<p>x</p>\n")
PY
cat > "$work/site.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]
"Type"=dword:00000010

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]
"LoggingEnabled"=dword:00000000

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]
"Directory"="C:\\\\www"
"BrowsingEnabled"=dword:00000001
REG
"$bin/regtool" import "$work/site.reg" >/dev/null 2>&1
chmod -R a+rX "$work"
chmod 700 "$VANTORIA_PREFIX/run"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
quirn_port=$(free_port)
nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
$( [ "$(id -u)" -eq 0 ] && echo 'user www-data;' )
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nginx_port; root $www; autoindex on; }
}
CONF
/usr/sbin/nginx -c "$work/nginx/nginx.conf"
"$bin/QUIRN.EXE" --listen 127.0.0.1 --port "$quirn_port" > "$work/quirn.out" 2> "$work/quirn.err" &
quirn=$!
for _ in $(seq 100); do grep -q Listening "$work/quirn.out" && [ -f "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
grep -q Listening "$work/quirn.out" || { cat "$work/quirn.err" >&2; exit 1; }
# Folders younger than the timestamps' grain are not indexed: let them age.
sleep 3

kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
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
