#!/usr/bin/env bash
# The run command: installs what is missing, builds, creates the demonstration
# installation in the default prefix when there is none, and starts the File
# Manager in the terminal with the Access Control Editor loaded, with the
# server running on a loopback port until the File Manager ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/build.sh normal
bash scripts/make-demo.sh build-normal
if [ -t 0 ] && [ -t 1 ]; then
  exec bash scripts/with-server.sh build-normal bash scripts/run-winfile.sh build-normal 'C:\www'
fi
# Without a terminal there is nothing to show the File Manager on: show what
# it would open instead.
echo "No terminal: showing the installation instead of starting winfile." >&2
build-normal/bin/regtool list HKEY_LOCAL_MACHINE
exec build-normal/bin/aclinfo 'C:\www' 'C:\www\index.htm'
