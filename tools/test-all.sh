#!/usr/bin/env bash
# Builds Velmora and runs the whole test suite:
#   1. release build, every test;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, the short suite (label "sanitize");
#   3. ThreadSanitizer build, the threaded suite (label "tsan");
#   4. a short libFuzzer run of the input readers.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {  # build-dir cmake-args ctest-args
  local dir=$1; shift
  local cmake_args=$1; shift
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" $cmake_args >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

run_suite build "-DCMAKE_BUILD_TYPE=Release"
run_suite build-asan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=address -DVELMORA_BENCH=OFF" -L sanitize
run_suite build-tsan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread -DVELMORA_BENCH=OFF" -L tsan
# Short libFuzzer runs of the input readers (clang, ASan + UBSan).
if [ -x tests/fuzz/run-fuzzers.sh ] && command -v clang++ >/dev/null; then
  bash tests/fuzz/run-fuzzers.sh "${VELMORA_FUZZ_SECONDS:-20}"
fi
echo "All test suites passed."
