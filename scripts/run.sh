#!/usr/bin/env bash
# The run command: installs what is missing, builds (the distribution
# among the rest), installs Vantoria with SETUP.EXE into the default prefix
# with the demonstration content when it has no installation, and starts
# the installed File Manager in the terminal with the Access Control Editor
# loaded, with the server running on loopback ports (HTTP, and HTTPS with a
# self-signed certificate for localhost) until the File Manager ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh normal
# The prefix as every program reads it (VANTORIA_PREFIX, else the default).
export VANTORIA_PREFIX=$(build-normal/bin/regtool prefix)
bash scripts/make-demo.sh build-normal
sys=$VANTORIA_PREFIX/drives/c/WINNT/system32
# HTTPS for the demonstration: a self-signed certificate for localhost.
export VANTORIA_CERTIFICATE=$(bash scripts/demo-certificate.sh "$sys")
if [ -t 0 ] && [ -t 1 ]; then
  exec bash scripts/with-server.sh "$sys" "$sys/winfile.exe" 'C:\www'
fi
# Without a terminal there is nothing to show the File Manager on: show what
# it would open instead.
echo "No terminal: showing the installation instead of starting winfile." >&2
"$sys/regtool.exe" list HKEY_LOCAL_MACHINE
exec "$sys/aclinfo.exe" 'C:\www' 'C:\www\index.htm'
