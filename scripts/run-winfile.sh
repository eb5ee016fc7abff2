#!/usr/bin/env bash
# run-winfile.sh [BUILD_DIR [WINFILE ARGUMENTS...]] — registers the Access
# Control Editor (BUILD_DIR/bin/aclfm.dll) with File Manager in the current
# installation's winfile.ini [AddOns], as the installer does, and starts the
# terminal File Manager on it. BUILD_DIR defaults to build-normal; the
# installation is VANTORIA_PREFIX or the default one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-normal}
[ $# -gt 0 ] && shift
bin=$(cd "$build/bin" && pwd)
if [ ! -f "$bin/aclfm.dll" ] || [ ! -x "$bin/winfile" ]; then
  echo "run-winfile.sh: $bin has no aclfm.dll or winfile; build first" >&2
  exit 1
fi
VANTORIA_PREFIX=$("$bin/regtool" prefix)
export VANTORIA_PREFIX
"$bin/inifile" winfile.ini AddOns "QUIRN File Manager Extension" "$bin/aclfm.dll"
exec "$bin/winfile" "$@"
