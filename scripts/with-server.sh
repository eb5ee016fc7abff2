#!/usr/bin/env bash
# with-server.sh DIR COMMAND... — starts the Vantoria server on the current
# installation (VANTORIA_PREFIX or the default one) in the background on a
# loopback port (the last run's, kept in the prefix's run-command.ini, when
# it is free; else any free one), and on one for HTTPS when the
# installation has a certificate, prints its addresses, runs COMMAND (with
# the addresses in VANTORIA_SERVER_URL and VANTORIA_SERVER_HTTPS_URL) and
# stops the server when COMMAND ends (VANTORIA_CERTIFICATE, when set, is
# the certificate's file its hint names). DIR is the
# folder of an installed QUIRN.EXE (the installation's system directory,
# where setup registered it as the service Vantoria), or a build directory,
# whose bin/QUIRN.EXE is registered as the service first.
# COMMAND's exit status is the script's.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: with-server.sh DIR COMMAND..." >&2
  exit 2
fi
dir=$(cd "$1" && pwd)
shift
if [ -x "$dir/QUIRN.EXE" ]; then
  program=$dir/QUIRN.EXE
  tools=$dir suffix=.exe
elif [ -x "$dir/bin/QUIRN.EXE" ]; then
  program=$dir/bin/QUIRN.EXE
  tools=$dir/bin suffix=
else
  echo "with-server.sh: no QUIRN.EXE in $dir or $dir/bin" >&2
  exit 2
fi
export VANTORIA_PREFIX=$("$tools/regtool$suffix" prefix)
[ "$tools" = "$dir/bin" ] && "$tools/vantsvc$suffix" --register --image "$program" >/dev/null
https=false
if "$tools/regtool$suffix" list 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters' |
     grep -q '"CertificateFile" ='; then
  https=true
fi
# The ports of the last run are taken again when they are free, so that the
# addresses stay the same from run to run; they are kept in the prefix.
remembered=$VANTORIA_PREFIX/run-command.ini
said=$(mktemp)
server=
start() {  # PORT TLS-PORT
  local tls=(--tls-port off)
  $https && tls=(--tls-port "$2")
  "$program" --listen 127.0.0.1 --port "$1" "${tls[@]}" >"$said" 2>"$said.err" &
  server=$!
  for _ in $(seq 100); do
    grep -q '^Listening' "$said" && return 0
    kill -0 "$server" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop() {
  # SIGTERM ends the server as the stop control does.
  [ -n "$server" ] && kill -TERM "$server" 2>/dev/null || true
  [ -n "$server" ] && wait "$server" 2>/dev/null || true
  rm -f "$said" "$said.err"
}
trap stop EXIT
remembered_port() {  # KEY
  local port
  port=$("$tools/inifile$suffix" "$remembered" Server "$1" 2>/dev/null || true)
  case "$port" in ''|*[!0-9]*) port=0 ;; esac
  echo "$port"
}
port=$(remembered_port Port)
tls_port=$(remembered_port TlsPort)
if ! start "$port" "$tls_port" && [ "$port$tls_port" != 00 ]; then
  stop
  said=$(mktemp)
  start 0 0 || true
fi
port_of() { local p=${1##*:}; echo "${p%/}"; }
if address=$(sed -n 's/^Listening on \(http:[^ ]*\).*/\1/p' "$said") && [ -n "$address" ]; then
  export VANTORIA_SERVER_URL=$address
  "$tools/inifile$suffix" "$remembered" Server Port "$(port_of "$address")" >/dev/null 2>&1 || true
  echo "The Vantoria server listens on $address (try: curl ${address}index.htm); it stops when the command ends."
  secure=$(sed -n 's/^Listening on \(https:[^ ]*\).*/\1/p' "$said")
  if [ -n "$secure" ]; then
    export VANTORIA_SERVER_HTTPS_URL=${secure/127.0.0.1/localhost}
    "$tools/inifile$suffix" "$remembered" Server TlsPort "$(port_of "$secure")" >/dev/null 2>&1 || true
    echo "It listens for HTTPS on $VANTORIA_SERVER_HTTPS_URL (try: curl --cacert ${VANTORIA_CERTIFICATE:-CertificateFile} ${VANTORIA_SERVER_HTTPS_URL}index.htm)."
  fi
  echo "The File Manager's status bar shows its address; vantsvc --status tells whether it runs."
  sleep 1
else
  echo "The Vantoria server did not start:" >&2
  cat "$said.err" >&2
fi
status=0
"$@" || status=$?
[ -n "${address:-}" ] && echo "Stopping the Vantoria server on $address."
exit $status
