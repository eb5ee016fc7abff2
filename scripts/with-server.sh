#!/usr/bin/env bash
# with-server.sh DIR COMMAND... — starts the Vantoria server on the current
# installation (VANTORIA_PREFIX or the default one) in the background on a
# free loopback port (and one for HTTPS when the installation has a
# certificate), prints its addresses, runs COMMAND (with the addresses in
# VANTORIA_SERVER_URL and VANTORIA_SERVER_HTTPS_URL) and stops the server
# when COMMAND ends (VANTORIA_CERTIFICATE, when set, is the certificate's
# file its hint names). DIR is the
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
  regtool=$dir/regtool.exe
elif [ -x "$dir/bin/QUIRN.EXE" ]; then
  program=$dir/bin/QUIRN.EXE
  regtool=$dir/bin/regtool
  "$dir/bin/vantsvc" --register --image "$program" >/dev/null
else
  echo "with-server.sh: no QUIRN.EXE in $dir or $dir/bin" >&2
  exit 2
fi
export VANTORIA_PREFIX=$("$regtool" prefix)
tls=(--tls-port off)
if "$regtool" list 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters' |
     grep -q '"CertificateFile" ='; then
  tls=(--tls-port 0)
fi
said=$(mktemp)
"$program" --listen 127.0.0.1 --port 0 "${tls[@]}" >"$said" 2>"$said.err" &
server=$!
stop() {
  # SIGTERM ends the server as the stop control does.
  kill -TERM "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$said" "$said.err"
}
trap stop EXIT
for _ in $(seq 100); do
  grep -q '^Listening' "$said" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if address=$(sed -n 's/^Listening on \(http:[^ ]*\).*/\1/p' "$said") && [ -n "$address" ]; then
  export VANTORIA_SERVER_URL=$address
  echo "The Vantoria server listens on $address (try: curl ${address}index.htm); it stops when the command ends."
  secure=$(sed -n 's/^Listening on \(https:[^ ]*\).*/\1/p' "$said")
  if [ -n "$secure" ]; then
    export VANTORIA_SERVER_HTTPS_URL=${secure/127.0.0.1/localhost}
    echo "It listens for HTTPS on $VANTORIA_SERVER_HTTPS_URL (try: curl --cacert ${VANTORIA_CERTIFICATE:-CertificateFile} ${VANTORIA_SERVER_HTTPS_URL}index.htm)."
  fi
  sleep 1
else
  echo "The Vantoria server did not start:" >&2
  cat "$said.err" >&2
fi
status=0
"$@" || status=$?
[ -n "${address:-}" ] && echo "Stopping the Vantoria server on $address."
exit $status
