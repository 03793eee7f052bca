#!/usr/bin/env bash
# tests/skip-summary.sh, the list of skipped tests that ends tools/test-all.sh: a small ctest
# project made here has tests that skip in each way the suite's tests do (GoogleTest's
# "SKIPPED Suite.Test: reason" lines, two in one executable; an interpreter's "skipped: reason";
# no reason at all), a test whose name begins another's, and tests that pass.
#   skip_summary_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
cmake=${CMAKE:-cmake}
ctest=${CTEST:-ctest}
work=$(mktemp -d /tmp/velmora-skip-summary.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Each test is a script: name, output, status.
while IFS='|' read -r name output status; do
  printf '%b' "$output" > "$work/$name.txt"
  printf 'cat "%s"\nexit %s\n' "$work/$name.txt" "$status" > "$work/$name.sh"
done <<'TESTS'
engine|ran\n\nSKIPPED 2 test(s); the other tests passed:\n  SKIPPED A.One: no cadical\n  SKIPPED A.Two: no minisat\n|77
engine_more|  SKIPPED B.Three: no z3\n|77
python|skipped: the module was not built\n|77
silent||77
passes|  SKIPPED is not a skip when the test passes\n|0
TESTS
cat > "$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
foreach(name engine engine_more python silent passes)
  add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/${name}.sh)
endforeach()
set_tests_properties(engine engine_more python silent passes PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
"$cmake" -S "$work" -B "$work/build" > /dev/null
"$ctest" --test-dir "$work/build" -j 2 > "$work/ctest-output.log" 2>&1 || true
bash "$source/tests/skip-summary.sh" release "$work/build" "$work/ctest-output.log" | sort > "$work/got"
sort > "$work/expected" <<EXPECTED
  [release] engine
      A.One: no cadical
      A.Two: no minisat
  [release] engine_more
      B.Three: no z3
  [release] python
      the module was not built
  [release] silent: it printed no reason (see $work/build/Testing/Temporary/LastTest.log)
EXPECTED
# Sorted, the reason lines of different tests could swap unnoticed: also check each entry's order.
bash "$source/tests/skip-summary.sh" release "$work/build" "$work/ctest-output.log" > "$work/ordered"
if ! diff "$work/expected" "$work/got" >&2 \
   || ! grep -A2 '^  \[release\] engine$' "$work/ordered" | grep -q 'A.Two: no minisat' \
   || ! grep -A1 '^  \[release\] engine_more$' "$work/ordered" | grep -q 'B.Three: no z3'; then
  echo "FAILED: the skip summary differs (above: expected, got); in order:" >&2
  cat "$work/ordered" >&2
  exit 1
fi
[ "$(grep -c '^  \[' "$work/ordered")" = 4 ] || { echo "FAILED: not 4 entries" >&2; exit 1; }
echo "skip summary: four skipped tests with their reasons, the passing ones left out"
