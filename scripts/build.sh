#!/usr/bin/env bash
# build.sh [normal|asan|tsan] [TARGET...] — configures and builds one
# configuration in build-<name>: everything, or only the targets named (the
# run command builds only the distribution it installs).
# VANTORIA_WERROR=ON|OFF turns warnings into errors (the test command sets
# it); unset, the folder keeps what it was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-normal}
[ $# -gt 0 ] && shift
targets=()
for target in "$@"; do targets+=(--target "$target"); done
case "$config" in
  normal) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   flags=(-DCMAKE_BUILD_TYPE=Debug -DVANTORIA_SANITIZE=ON -DVANTORIA_BENCHMARKS=OFF) ;;
  tsan)   flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIA_TSAN=ON -DVANTORIA_BENCHMARKS=OFF) ;;
  *) echo "usage: build.sh [normal|asan|tsan] [TARGET...]" >&2; exit 2 ;;
esac
[ -n "${VANTORIA_WERROR:-}" ] && flags+=(-DVANTORIA_WERROR="$VANTORIA_WERROR")
cmake -S . -B "build-$config" "${flags[@]}" >/dev/null
cmake --build "build-$config" -j"$(nproc)" "${targets[@]}"
