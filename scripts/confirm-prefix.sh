#!/usr/bin/env bash
# confirm-prefix.sh BIN_DIR [--yes] — whether the run command may install
# into the current prefix (VANTORIA_PREFIX, else the default one). The
# default prefix, and any prefix that holds an installation, may be used.
# Another one without an installation is most likely mistyped: it is asked
# about on the terminal, taken with --yes, and refused (exit 1) when
# standard input is not a terminal. BIN_DIR holds regtool.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: confirm-prefix.sh BIN_DIR [--yes]" >&2
  exit 2
fi
bin=$1
yes=${2:-}
prefix=$("$bin/regtool" prefix)
default=$(env -u VANTORIA_PREFIX "$bin/regtool" prefix)
if [ "$prefix" = "$default" ] || [ -e "$prefix/registry.db" ] || [ -e "$prefix/registry.conf" ] ||
   [ "$yes" = --yes ]; then
  exit 0
fi
said="There is no Vantoria installation at $prefix (VANTORIA_PREFIX; the default prefix is $default)."
if [ ! -t 0 ]; then
  echo "run.sh: $said Give --yes to install one there." >&2
  exit 1
fi
echo "$said"
read -r -p "Install one there? [y/N] " answer
case "$answer" in
  y|Y|yes|Yes|YES) exit 0 ;;
  *) echo "Nothing was installed."; exit 1 ;;
esac
