#!/usr/bin/env bash
# The test command: installs what is missing, builds the normal and the
# sanitizer configurations and runs the whole suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=$(nproc)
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
