#!/usr/bin/env bash
# make-demo.sh BUILD_DIR — creates the demonstration installation in the
# current prefix (VANTORIA_PREFIX or the default) unless it already exists.
# One left half-made (interrupted) is made again: the mark of an unfinished
# one goes last.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1/bin
prefix=$("$bin/regtool" prefix)
unfinished=$prefix/demo-unfinished
if [ -e "$prefix/registry.db" ] && [ ! -e "$unfinished" ]; then
  # An older demonstration gets the help topics it may lack.
  "$here/install-help.sh" "$prefix"
  exit 0
fi
echo "Creating the demonstration installation in $prefix"
mkdir -p "$prefix/drives/c/WINNT/system32" "$prefix/run" "$prefix/drives/c/www/docs"
: > "$unfinished"
chmod 700 "$prefix/run"
www=$prefix/drives/c/www
printf '<html><head><title>Vantoria</title></head><body>It works.</body></html>\r\n' > "$www/index.htm"
printf '<html><body>Public notes.</body></html>\r\n' > "$www/notes.htm"
printf '<html><body>Documentation.</body></html>\r\n' > "$www/docs/readme.htm"
export VANTORIA_PREFIX=$prefix
"$bin/regtool" import "$here/demo/demo.reg"
# A File ACL on index.htm, hidden as the editor leaves it, so that View
# shows something at once.
mkdir -p "$www/\$QUIRN\$.ACL"
printf 'Allow-user:\tGET, *, *, Default\r\nAllow-user:\tHEAD, *, *, Default\r\n' \
  > "$www/\$QUIRN\$.ACL/index.htm"
"$bin/attrib" +H 'C:\www\$QUIRN$.ACL' 'C:\www\$QUIRN$.ACL\index.htm' >/dev/null
"$here/install-help.sh" "$prefix"
rm -f "$unfinished"
