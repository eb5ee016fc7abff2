#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer in
# build-fuzz and runs each for a bounded time. Any crash, leak or sanitizer
# report fails the script. FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-fuzz
seconds=${FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTORIA_FUZZ=ON -DVANTORIA_BENCHMARKS=OFF -DVANTORIA_SANITIZE=ON -DVANTORIA_WERROR=ON >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

list="$build/fuzzers.txt"
if [ ! -s "$list" ]; then
  echo "fuzz: no fuzz targets listed in $list" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-artifacts"
status=0
while IFS='=' read -r name seeds; do
  [ -n "$name" ] || continue
  corpus="$work/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -n "$seeds" ] && [ -d "$seeds" ] && dirs+=("$seeds")
  echo "-- $name (${seconds}s)"
  if ! TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests-bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
      "${dirs[@]}" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log" >&2
    echo "fuzz: $name failed; reproducer in $build/fuzz-artifacts/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
  fi
done <"$list"
exit $status
