#!/usr/bin/env bash
# Lists the reason of every skipped test of the last ctest run in a build
# directory (default: build): the lines "SKIPPED Suite.Test: reason" that the
# test executables print before they exit with the skip status, and the line
# "skipped: reason" of a test run by an interpreter.
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "no ctest log at $log" >&2; exit 1; }
awk '/^[0-9]+\/[0-9]+ Test: /{test=$3}
     /^  SKIPPED /{sub(/^  SKIPPED /, ""); print test ": " $0}
     /^skipped: /{sub(/^skipped: /, ""); print test ": " $0}' "$log"
