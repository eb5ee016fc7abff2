# Sourced by the benchmarks that run QUIRN.EXE beside nginx: what they share.
# Needs `bin` (the build's bin folder). Sets `work` (a new folder in
# /var/tmp, whose folders change less often than /tmp's), VANTORIA_PREFIX,
# `www` (drive C:'s www folder) and `sys` (C:\WINNT\system32), and stops
# QUIRN.EXE and every server whose pid file is in a folder of `work` (nginx,
# another baseline beside it) at the exit.

# install_missing PACKAGE...: the Debian packages whose command is missing
# (each given as COMMAND:PACKAGE), installed when run as root.
install_missing() {
  local need=() pair
  for pair in "$@"; do command -v "${pair%%:*}" >/dev/null || [ -x "/usr/sbin/${pair%%:*}" ] || need+=("${pair#*:}"); done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing: ${need[*]}. Run as root: apt-get install -y ${need[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
}

[ -x "$bin/QUIRN.EXE" ] || { echo "no $bin/QUIRN.EXE; build first" >&2; exit 1; }
work=$(mktemp -d /var/tmp/vantoria-bench-XXXXXX)
chmod 755 "$work"
quirn=""
cleanup() {
  [ -n "$quirn" ] && kill "$quirn" 2>/dev/null && wait "$quirn" 2>/dev/null
  local pidfile
  for pidfile in "$work"/*/*.pid; do [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null; done
  sleep 0.5
  rm -rf "$work"
}
trap cleanup EXIT
export VANTORIA_PREFIX=$work/prefix
mkdir -p "$VANTORIA_PREFIX/drives/c/WINNT/system32" "$VANTORIA_PREFIX/run" "$work/nginx"
chmod 700 "$VANTORIA_PREFIX/run"
www=$VANTORIA_PREFIX/drives/c/www
sys=$VANTORIA_PREFIX/drives/c/WINNT/system32
quirn_args=()  # more of QUIRN.EXE's options (--tls-port PORT), set before start_servers

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# import_site PARAMETERS DEFAULT_SERVER: the registry, with these lines below
# Parameters and below the Default virtual server (C:\www).
import_site() {
  cat > "$work/site.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria]
"Type"=dword:00000010

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]
"LoggingEnabled"=dword:00000000
$1

[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default]
"Directory"="C:\\\\www"
$2
REG
  "$bin/regtool" import "$work/site.reg" >/dev/null 2>&1
}

# start_servers WORKERS LINE...: nginx with WORKERS processes and these lines in its http
# block (temporary folders in $work/nginx), and QUIRN.EXE on its own port
# (quirn_port) with quirn_args; both answering before it returns.
start_servers() {
  local workers=$1; shift
  chmod -R a+rX "$work"
  chmod 700 "$VANTORIA_PREFIX/run"  # the service endpoint and shared objects are the owner's alone
  find "$work" -name '*.key' -exec chmod 600 {} +  # QUIRN.EXE refuses a private key others may read
  quirn_port=$(free_port)
  nginx_port=$(free_port)
  {
    echo "worker_processes $workers;"
    echo "pid $work/nginx/nginx.pid;"
    echo "error_log $work/nginx/error.log warn;"
    [ "$(id -u)" -eq 0 ] && echo 'user www-data;'
    echo "events { worker_connections 4096; }"
    echo "http {"
    echo "  access_log off;"
    local t
    for t in client_body proxy fastcgi uwsgi scgi; do echo "  ${t}_temp_path $work/nginx/$t;"; done
    printf '  %s\n' "$@"
    echo "}"
  } | sed "s/NGINX_PORT/$nginx_port/g" > "$work/nginx/nginx.conf"
  /usr/sbin/nginx -c "$work/nginx/nginx.conf"
  "$bin/QUIRN.EXE" --listen 127.0.0.1 --port "$quirn_port" "${quirn_args[@]}" > "$work/quirn.out" 2> "$work/quirn.err" &
  quirn=$!
  for _ in $(seq 100); do grep -q Listening "$work/quirn.out" && [ -f "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
  grep -q Listening "$work/quirn.out" || { cat "$work/quirn.err" >&2; exit 1; }
  # Folders younger than the timestamps' grain are not indexed: let them age.
  sleep 3
}

# kb PID FIELD: a field of /proc/PID/status in kB (VmRSS, VmHWM).
kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/status"; }
