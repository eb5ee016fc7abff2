#!/usr/bin/env bash
# Instructions of one Collect call, counted by callgrind over 1,000 calls:
# Global, the five-index Items list "230 232 238 998 1000", and Foreign.
# Goals: Items at most 300 instructions per call, Global at most 250.
#   benchmarks/counters/collect_instructions.sh [BUILD_DIR]   (default build-normal)
# Installs valgrind (Debian) when it is missing; only this script needs it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-normal}
if ! command -v valgrind >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y valgrind >/dev/null
  else
    echo "valgrind is missing: run  sudo apt-get install -y valgrind" >&2
    exit 1
  fi
fi
program="$build/tests-bin/collect_count"
[ -x "$program" ] || { echo "no $program: build the benchmarks first" >&2; exit 1; }
calls=1000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for query in Global Items Foreign; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$query.out" \
    --toggle-collect=CollectVantoriaPerformanceData "$program" "$query" "$calls" \
    >/dev/null 2>"$work/$query.log"
  total=$(grep -E '^summary:' "$work/$query.out" | awk '{print $2}')
  echo "$query: $((total / calls)) instructions per call ($total over $calls calls)"
done
