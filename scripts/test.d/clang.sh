#!/usr/bin/env bash
# Builds the normal configuration with clang in build-clang (warnings are
# errors there, as in the test command) and runs the suite in it, so that code only
# one compiler accepts, or a test that holds only in one compiler's order of
# evaluation, does not land. VANTORIA_CLANG_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${VANTORIA_CLANG_BUILD:-build-clang}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTORIA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
