#!/usr/bin/env bash
# Installs what is missing, runs the stress tests in a ThreadSanitizer build
# (build-tsan/), then builds with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and runs the whole test suite. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --deps

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON >/dev/null
stress=$(cmake --build build-tsan --target help | sed -n 's/^\([a-z_]*_stress_test\):.*/\1/p')
if [ -n "$stress" ]; then
  cmake --build build-tsan -j"$jobs" --target $stress
  ctest --test-dir build-tsan -L stress -j"$jobs" --output-on-failure --timeout 600 || status=1
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 || status=1
exit $status
