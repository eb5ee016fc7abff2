#!/usr/bin/env bash
# Builds the stress tests under ThreadSanitizer in build-tsan and runs them:
# sixteen request threads through the ACL and host-name caches, Find
# searches cancelled at random moments (the worker thread against the window
# thread), and the server's own shared parts (snapshots put in place under
# readers, counters, verified credentials). Any failure or race report fails the script. VANTORIA_TSAN_BUILD
# names another build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${VANTORIA_TSAN_BUILD:-build-tsan}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVANTORIA_TSAN=ON -DVANTORIA_SANITIZE=OFF -DVANTORIA_WERROR=ON \
  -DVANTORIA_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target access_stress_test find_stress_test server_unit_tests -j"$(nproc)"

# ThreadSanitizer cannot map its shadow memory under the widest address
# randomisation some kernels use; run without randomisation where possible.
run=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
tsan() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "${run[@]}" "$@" --gtest_brief=1
}
tsan "$build/tests-bin/access_stress_test"
tsan "$build/tests-bin/server_unit_tests"
for round in 1 2 3; do
  tsan "$build/tests-bin/find_stress_test"
done
