#!/usr/bin/env bash
# One entry per test that the last ctest run in a build directory skipped,
# with the reasons it printed (tests/skip-reasons.sh), for the summary at the
# end of tools/test-all.sh:
#   tests/skip-summary.sh SUITE BUILD_DIR CTEST_OUTPUT
# CTEST_OUTPUT is what ctest printed (its list "The following tests did not
# run" names the skipped tests). Each entry starts with "  [SUITE] test".
set -euo pipefail
suite=$1 dir=$2 output=$3
reasons=$(bash "$(dirname "$0")/skip-reasons.sh" "$dir")
while read -r test; do
  found=0
  while IFS= read -r line; do
    if [[ $line == "$test: "* ]]; then
      [ $found = 1 ] || echo "  [$suite] $test"
      echo "      ${line#"$test: "}"
      found=1
    fi
  done <<< "$reasons"
  [ $found = 1 ] || echo "  [$suite] $test: it printed no reason (see $dir/Testing/Temporary/LastTest.log)"
done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
