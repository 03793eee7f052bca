#!/usr/bin/env bash
# tools/parallel_levels.sh, which tools/setup.sh and tools/test-all.sh source: the levels the
# caller sets in CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, else the machine's cores,
# bad values refused; and both scripts pass the levels to every build and test run.
#   parallel_levels_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
cores=$(nproc)
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# levels ENV...: "build_jobs test_jobs exported-build exported-test" after sourcing, or the
# status and message of a refusal.
levels() {
  env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL "$@" bash -c \
    'set -euo pipefail; source tools/parallel_levels.sh
     echo "$build_jobs $test_jobs $(bash -c "echo \$CMAKE_BUILD_PARALLEL_LEVEL \$CTEST_PARALLEL_LEVEL")"' 2>&1 \
    || echo "status $?"
}

# Accepted settings: the environment, then build, test levels (also as exported).
while IFS='|' read -r settings expected; do
  # shellcheck disable=SC2086
  got=$(levels $settings)
  [ "$got" = "$expected" ] || fail "with '$settings': '$got', expected '$expected'"
done <<TABLE
|$cores $cores $cores $cores
CMAKE_BUILD_PARALLEL_LEVEL=3|3 3 3 3
CTEST_PARALLEL_LEVEL=5|$cores 5 $cores 5
CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=7|2 7 2 7
CMAKE_BUILD_PARALLEL_LEVEL=|$cores $cores $cores $cores
TABLE

# Refused values: status 2 and a message naming the variable.
for bad in CMAKE_BUILD_PARALLEL_LEVEL=0 CMAKE_BUILD_PARALLEL_LEVEL=x CMAKE_BUILD_PARALLEL_LEVEL=-1 \
           CTEST_PARALLEL_LEVEL=1.5 CTEST_PARALLEL_LEVEL=04; do
  got=$(levels "$bad")
  case $got in
    *"${bad%%=*} must be a whole number above 0"*"status 2") ;;
    *) fail "with $bad: '$got', expected a refusal with status 2" ;;
  esac
done

# Both scripts source the levels and pass them to every build and every test run.
for script in tools/setup.sh tools/test-all.sh; do
  grep -q '^source tools/parallel_levels.sh$' "$script" || fail "$script does not source tools/parallel_levels.sh"
  if grep -n 'nproc' "$script"; then fail "$script counts the cores itself"; fi
  while IFS= read -r line; do
    [[ $line == *'-j "$build_jobs"'* ]] || fail "$script builds without -j \"\$build_jobs\": $line"
  done < <(grep -E '^[^#]*cmake --build' "$script")
  while IFS= read -r line; do
    [[ $line == *'-j "$test_jobs"'* || $line == *' -N '* ]] || fail "$script runs ctest without -j \"\$test_jobs\": $line"
  done < <(grep -E '^[^#]*\bctest ' "$script")
done
[ "$failures" = 0 ] || exit 1
echo "parallel levels: defaults, settings, refusals and their use in setup.sh and test-all.sh checked"
