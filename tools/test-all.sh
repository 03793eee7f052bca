#!/usr/bin/env bash
# Builds Velmora and runs the whole test suite:
#   1. release build, every test;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, the short suite (label "sanitize");
#   3. ThreadSanitizer build, the threaded suite (label "tsan");
#   4. a short libFuzzer run of the input readers;
#   5. the work-counting build of arvok, checked against the release one.
# Exits non-zero on the first failure; after a full pass, ends with the number of skipped tests
# and the reason of each. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the number of
# build and test jobs (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/parallel_levels.sh
skips=$(mktemp /tmp/velmora-skips.XXXXXX)
trap 'rm -f "$skips"' EXIT

# run_suite NAME BUILD_DIR CTEST_ARGS...: runs ctest in the build and notes the tests it skipped
# with their reasons (tests/skip-summary.sh).
run_suite() {
  local name=$1 dir=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" "$@" 2>&1 | tee "$dir/ctest-output.log"
  bash tests/skip-summary.sh "$name" "$dir" "$dir/ctest-output.log" >> "$skips"
}

# Sanitizer builds: light optimisation and line tables only, which keeps them quick to compile
# while their reports still name files and lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DVELMORA_BENCH=OFF)

configure() {  # build-dir cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
}

# 1. Release: everything.
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$build_jobs"
run_suite release build

# 2. ASan + UBSan: everything is built (tests run the programs), the short suite runs.
configure build-asan "${sanitizer_flags[@]}" -DVELMORA_SANITIZE=address
cmake --build build-asan -j "$build_jobs"
run_suite asan build-asan -L sanitize

# 3. TSan: only the threaded tests (each test is its own target) are built and run.
configure build-tsan "${sanitizer_flags[@]}" -DVELMORA_SANITIZE=thread
mapfile -t tsan_tests < <(ctest --test-dir build-tsan -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake --build build-tsan -j "$build_jobs" --target "${tsan_tests[@]}"
run_suite tsan build-tsan -L tsan
# 4. Short libFuzzer runs of the input readers (clang, ASan + UBSan).
if command -v "${CXX_FUZZ:-clang++}" >/dev/null; then
  bash tests/fuzz/run-fuzzers.sh "${VELMORA_FUZZ_SECONDS:-20}"
else
  echo "  [fuzz] tests/fuzz/run-fuzzers.sh: ${CXX_FUZZ:-clang++} is not installed" >> "$skips"
fi
# 5. The measuring build of arvok: its counts must not change the search.
configure build-work -DCMAKE_BUILD_TYPE=Release -DARVOK_WORK_COUNTERS=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
cmake --build build-work -j "$build_jobs" --target arvok
bash tests/arvok/work_counters_check.sh build-work/tools/arvok/arvok build/tools/arvok/arvok
echo "All test suites passed."
echo "Skipped tests: $(grep -c '^  \[' "$skips" || true)"
cat "$skips"
