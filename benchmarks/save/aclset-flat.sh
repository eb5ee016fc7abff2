#!/usr/bin/env bash
# aclset-flat.sh [BUILD_DIR] — aclset --files on one flat directory of 1,000,
# 10,000 and 100,000 documents, beside cp -r of the same directory in the
# same run: new File ACLs for every file, then the same ACLs rewritten.
# Not part of the test command.
#
# Goal: linear; 100,000 new File ACLs within 3x the time of cp -r of the
# same tree.
#
# Environment: SIZES (default "1000 10000 100000").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-normal}" && pwd)
bin=$build/bin
sizes=${SIZES:-1000 10000 100000}
[ -x "$bin/aclset" ] || { echo "no $bin/aclset; build first" >&2; exit 1; }

work=$(mktemp -d /var/tmp/vantoria-aclset-XXXXXX)
trap 'rm -rf "$work"' EXIT
export VANTORIA_PREFIX=$work/prefix
mkdir -p "$VANTORIA_PREFIX/drives/c/WINNT/system32" "$VANTORIA_PREFIX/run"
chmod 700 "$VANTORIA_PREFIX/run"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\n"LoggingEnabled"=dword:00000000\n' \
  > "$work/site.reg"
"$bin/regtool" import "$work/site.reg" >/dev/null 2>&1
www=$VANTORIA_PREFIX/drives/c/www
seconds() {  # command... -> elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}'
}

printf '%8s %10s %12s %12s %8s %14s\n' files "cp -r" "aclset new" "rewritten" ratio "per file (new)"
for n in $sizes; do
  rm -rf "$www" "$work/copy"
  python3 - "$www/flat$n" "$n" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    with open(f"{folder}/doc{i:06d}.htm", "w") as f:
        f.write("<p>x</p>\n")
PY
  sync
  copy=$(seconds cp -r "$www/flat$n" "$work/copy")
  new=$(seconds "$bin/aclset" "C:\\www\\flat$n" --kind file --files --add 'Allow-user: *, *, 127.0.0.*, *')
  written=$(find "$www/flat$n/\$QUIRN\$.ACL" -type f | wc -l)
  [ "$written" -eq "$((n + 0))" ] || { echo "aclset wrote $written of $n File ACLs" >&2; exit 1; }
  again=$(seconds "$bin/aclset" "C:\\www\\flat$n" --kind file --files --replace --add 'Allow-user: *, *, 10.0.0.*, *')
  awk -v n="$n" -v c="$copy" -v a="$new" -v r="$again" \
    'BEGIN {printf "%8d %9ss %11ss %11ss %7.2fx %11.0f us\n", n, c, a, r, a / c, a / n * 1e6}'
done
echo "goal: linear, and at 100000 files aclset new within 3x cp -r"
