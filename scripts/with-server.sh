#!/usr/bin/env bash
# with-server.sh BUILD_DIR COMMAND... — starts the Vantoria server
# (BUILD_DIR/bin/QUIRN.EXE) on the current installation (VANTORIA_PREFIX or
# the default one) in the background on a free loopback port, registered as
# the service Vantoria, prints its address, runs COMMAND (with the address
# in VANTORIA_SERVER_URL) and stops the server when COMMAND ends.
# COMMAND's exit status is the script's.
set -euo pipefail
bin=$(cd "$1/bin" && pwd)
shift
export VANTORIA_PREFIX=${VANTORIA_PREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/vantoria}
"$bin/vantsvc" --register --image "$bin/QUIRN.EXE" >/dev/null
said=$(mktemp)
"$bin/QUIRN.EXE" --listen 127.0.0.1 --port 0 >"$said" 2>"$said.err" &
server=$!
stop() {
  "$bin/vantsvc" --stop >/dev/null 2>&1 || kill "$server" 2>/dev/null || true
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
