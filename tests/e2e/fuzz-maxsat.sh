#!/usr/bin/env bash
# Long differential fuzzing run of velmora against the brute-force optimum of e2e_fuzz_test.
#   tests/e2e/fuzz-maxsat.sh <count> <seed> [unit|equal|mixed|all]
# BUILD (default build) is the build directory holding velmora and tests/e2e/e2e_fuzz_test.
# Wrong answers leave a reproducer and its shrunk form in OUT (default ./fuzz-failures).
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 <count> <seed> [unit|equal|mixed|all]" >&2
  exit 2
fi
count=$1 seed=$2 kind=${3:-all}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
exe=$build/tests/e2e/e2e_fuzz_test
velmora=${VELMORA:-$build/app/velmora}
for f in "$exe" "$velmora"; do
  [ -x "$f" ] || { echo "$f not found; build first (BUILD=$build)" >&2; exit 2; }
done
case $kind in
  unit) filter=Fuzz.UnitWeights ;;
  equal) filter=Fuzz.EqualWeights ;;
  mixed) filter=Fuzz.MixedWeights ;;
  all) filter='Fuzz.*' ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
out=${OUT:-$PWD/fuzz-failures}
mkdir -p "$out"
echo "fuzzing $count instances per kind from seed $seed with $velmora; reproducers go to $out"
VELMORA=$velmora E2E_FUZZ_COUNT=$count E2E_FUZZ_SEED=$seed E2E_FUZZ_OUT=$out \
  "$exe" --gtest_filter="$filter"
