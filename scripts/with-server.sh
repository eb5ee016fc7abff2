#!/usr/bin/env bash
# with-server.sh DIR COMMAND... — starts the Vantoria server on the current
# installation (VANTORIA_PREFIX or the default one) in the background on a
# free loopback port, prints its address, runs COMMAND (with the address in
# VANTORIA_SERVER_URL) and stops the server when COMMAND ends. DIR is the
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
  export VANTORIA_PREFIX=$("$dir/regtool.exe" prefix)
elif [ -x "$dir/bin/QUIRN.EXE" ]; then
  program=$dir/bin/QUIRN.EXE
  export VANTORIA_PREFIX=$("$dir/bin/regtool" prefix)
  "$dir/bin/vantsvc" --register --image "$program" >/dev/null
else
  echo "with-server.sh: no QUIRN.EXE in $dir or $dir/bin" >&2
  exit 2
fi
said=$(mktemp)
"$program" --listen 127.0.0.1 --port 0 >"$said" 2>"$said.err" &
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
if address=$(sed -n 's/^Listening on //p' "$said") && [ -n "$address" ]; then
  export VANTORIA_SERVER_URL=$address
  echo "The Vantoria server listens on $address (try: curl ${address}index.htm); it stops when the command ends."
  sleep 1
else
  echo "The Vantoria server did not start:" >&2
  cat "$said.err" >&2
fi
status=0
"$@" || status=$?
[ -n "${address:-}" ] && echo "Stopping the Vantoria server on $address."
exit $status
