#!/usr/bin/env bash
# The test command: installs what is missing, builds the normal and the
# sanitizer configurations and runs the whole suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=$(nproc)
# ctest's fixture "postgres" starts a throwaway PostgreSQL cluster for the
# second registry back end and stops it after the last test; a run cut
# short stops it here.
stop_clusters() {
  for state in build-*/test-postgres.state; do
    [ -e "$state" ] && bash scripts/pg-cluster.sh stop "$state" >/dev/null 2>&1
  done
  return 0
}
trap stop_clusters EXIT
# Warnings are errors here and in CI (.ci/run), not in a user's own build.
export VANTORIA_WERROR=ON
for config in normal asan; do
  echo "== $config build"
  bash scripts/build.sh "$config"
  echo "== $config tests"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "build-$config" --output-on-failure -j"$jobs"
done
# Further suites (fuzzers, thread sanitizer) join through scripts/test.d/.
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] || continue
  echo "== $(basename "$extra" .sh)"
  bash "$extra"
done
