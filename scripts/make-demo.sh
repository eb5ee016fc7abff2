#!/usr/bin/env bash
# make-demo.sh BUILD_DIR — when the current prefix (VANTORIA_PREFIX or the
# tools' default) has no installation, installs Vantoria into it from
# BUILD_DIR/dist with SETUP.EXE, unattended, into C:\www, and adds the
# demonstration: a few documents (index.htm with a File ACL), a virtual
# path, and users and a group in realm Default without passwords. One left
# half-made (interrupted) is made again: the mark of an unfinished one goes
# last. An installation older than the distribution gets its programs
# refreshed (SETUP.EXE --mode keep), with everything else kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1/dist" && pwd)
if [ ! -x "$dist/SETUP.EXE" ]; then
  echo "make-demo.sh: $dist has no SETUP.EXE; build the distribution first" >&2
  exit 1
fi
export VANTORIA_PREFIX=$("$dist/regtool.exe" prefix)
prefix=$VANTORIA_PREFIX
sys=$prefix/drives/c/WINNT/system32
unfinished=$prefix/demo-unfinished
if [ -e "$sys/QUIRN.EXE" ] && [ ! -e "$unfinished" ]; then
  if [ "$dist/.complete" -nt "$sys/QUIRN.EXE" ]; then
    echo "Refreshing the installed programs in $prefix from $dist (SETUP.EXE --mode keep)"
    "$dist/SETUP.EXE" --mode keep --destination 'C:\www'
  fi
  exit 0
fi
# Made again after an interruption, the users may be there already.
redo=false
[ -e "$unfinished" ] && redo=true
mkdir -p "$prefix"
: > "$unfinished"
echo "Installing Vantoria into $prefix (C:\\www) with $dist/SETUP.EXE"
"$dist/SETUP.EXE" --destination 'C:\www'

www=$prefix/drives/c/www
mkdir -p "$www/docs"
printf '<html><head><title>Vantoria</title></head><body>It works.</body></html>\r\n' > "$www/index.htm"
printf '<html><body>Public notes.</body></html>\r\n' > "$www/notes.htm"
printf '<html><body>Documentation.</body></html>\r\n' > "$www/docs/readme.htm"
"$sys/regtool.exe" import "$here/demo/demo.reg"
# A File ACL on index.htm, hidden as the editor leaves it, so that View
# shows something at once.
mkdir -p "$www/\$QUIRN\$.ACL"
printf 'Allow-user:\tGET, *, *, Default\r\nAllow-user:\tHEAD, *, *, Default\r\n' \
  > "$www/\$QUIRN\$.ACL/index.htm"
"$sys/attrib.exe" +H 'C:\www\$QUIRN$.ACL' 'C:\www\$QUIRN$.ACL\index.htm' >/dev/null
# Users without passwords (only an empty password matches until
# `realmtool passwd Default USER` sets one) and a group.
for user in alice bob; do
  "$sys/realmtool.exe" add-user Default "$user" --no-password >/dev/null || $redo
done
"$sys/realmtool.exe" add-group Default webmasters >/dev/null || $redo
"$sys/realmtool.exe" add-member Default webmasters alice >/dev/null || $redo
rm -f "$unfinished"
echo "Demonstration installed: users alice and bob (group webmasters) in realm Default."
