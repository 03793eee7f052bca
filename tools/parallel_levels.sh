# shellcheck shell=bash disable=SC2034  # (its variables are for the script that sources it)
# Sourced by setup.sh and test-all.sh: how many jobs `cmake --build` and `ctest` run at once.
# CMAKE_BUILD_PARALLEL_LEVEL as the caller set it, else the machine's cores; CTEST_PARALLEL_LEVEL
# as the caller set it, else the build's level. Both are exported, so every cmake --build and
# ctest started below (also by nested scripts and tests) uses them, and the scripts pass them as
# -j as well. A value that is not a whole number above 0 stops the script (status 2).
velmora_cores=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$velmora_cores}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}
for velmora_level in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
  if ! [[ ${!velmora_level} =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): $velmora_level must be a whole number above 0, not '${!velmora_level}'" >&2
    exit 2
  fi
done
build_jobs=$CMAKE_BUILD_PARALLEL_LEVEL
test_jobs=$CTEST_PARALLEL_LEVEL
