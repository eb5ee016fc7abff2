#!/usr/bin/env bash
# import-size.sh [BUILD_DIR] — `regtool import` of realms of 10,000,
# 100,000 and 340,000 users (the last some 900,000 keys and values, an
# 80 MB file, past the 64 MiB an import once read whole), into a new SQLite
# registry and into a new PostgreSQL one (a throwaway cluster of
# scripts/pg-cluster.sh), with its time and peak resident memory beside two
# plain baselines: `cat FILE > /dev/null` (reading the file at all) and the
# file's own size (what a reader that holds the file needs at the least).
# Goals: every size imports, in one transaction, and the peak resident
# memory stays under 64 MiB, whatever the size; then `regtool export` of the
# same keys.
# SIZES overrides the user counts ("10000 100000 340000").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-normal}" && pwd)
regtool=$build/bin/regtool
[ -x "$regtool" ] || { echo "no $regtool; build first" >&2; exit 1; }
work=$(mktemp -d /tmp/vantoria-import-XXXXXX)
state=$work/pg.state
cleanup() {
  bash "$root/scripts/pg-cluster.sh" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bash "$root/scripts/pg-cluster.sh" start "$state" >/dev/null
conninfo=$(sed -n 's/^conninfo=//p' "$state")

# Peak resident memory (KiB) and seconds of a command.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
took = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{code} {took:.2f} {peak}")
PY
}

# A realm of N users, each a key with its "Pass", in the layout the tools write.
make_reg() {
  awk -v n="$1" 'BEGIN {
    printf "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default]\r\n"
    for (i = 0; i < n; i++) {
      printf "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\user%07d]\r\n", i
      printf "\"Pass\"=\"$2b$08$abcdefghijklmnopqrstuuVWXYZabcdefghijklmnopqrstuvwxyz01\"\r\n"
      printf "\"Description\"=\"User number %d of the benchmark realm\"\r\n", i
    }
  }' > "$2"
}

printf '%-9s %-10s %9s %9s %12s %12s %14s\n' users store "file MB" "cat s" "import s" "peak MiB" "export s"
for users in ${SIZES:-10000 100000 340000}; do
  file=$work/users-$users.reg
  make_reg "$users" "$file"
  size=$(stat -c %s "$file")
  read -r _ cat_s _ < <(measure cat "$file")
  for store in sqlite postgresql; do
    prefix=$work/prefix-$store-$users
    mkdir -p "$prefix/drives/c/WINNT/system32"
    if [ "$store" = postgresql ]; then
      db="i$users"
      PGOPTIONS="-c client_min_messages=warning" psql "$conninfo" -qc "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
      (umask 077; printf '%s\n' "${conninfo/dbname=postgres/dbname=$db}" > "$prefix/registry.conf")
    fi
    read -r code import_s peak < <(VANTORIA_PREFIX=$prefix measure "$regtool" import "$file")
    [ "$code" = 0 ] || { echo "import of $users users into $store failed" >&2; exit 1; }
    read -r code export_s _ < <(VANTORIA_PREFIX=$prefix measure "$regtool" export \
      'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Vantoria\Parameters\Realms' "$work/out.reg")
    [ "$code" = 0 ] || { echo "export of $users users from $store failed" >&2; exit 1; }
    printf '%-9s %-10s %9.1f %9s %12s %12.1f %14s\n' "$users" "$store" "$(awk -v b="$size" 'BEGIN { print b / 1048576 }')" \
      "$cat_s" "$import_s" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$export_s"
    rm -rf "$prefix" "$work/out.reg"
  done
  rm -f "$file"
done
echo "baselines: cat s reads the file; a reader that holds the file needs at least its size (file MB)"
