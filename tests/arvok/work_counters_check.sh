#!/usr/bin/env bash
# Checks a work-counting arvok (built with -DARVOK_WORK_COUNTERS=ON) against
# the normal one on generated formulas: the same conflicts, decisions,
# propagations and restarts (counting must not change the search), a
# "c work:" line whose propagation count is at least the search's own count,
# and watchers walked.
#
#   tests/arvok/work_counters_check.sh COUNTING-ARVOK NORMAL-ARVOK
set -euo pipefail
counting=$1 normal=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Pigeonhole: n+1 pigeons, n holes (unsatisfiable, every clause of length n or 2).
pigeons() {
  local n=$1
  awk -v n="$n" 'BEGIN {
    printf "p cnf %d %d\n", (n + 1) * n, (n + 1) + n * (n + 1) * n / 2
    for (p = 0; p <= n; p++) { for (h = 1; h <= n; h++) printf "%d ", p * n + h; print 0 }
    for (h = 1; h <= n; h++) for (p = 0; p <= n; p++) for (q = p + 1; q <= n; q++)
      printf "-%d -%d 0\n", p * n + h, q * n + h
  }'
}
# Random 3-SAT near the threshold, from a fixed seed.
random3() {
  awk -v v="$1" -v c="$2" -v seed="$3" 'BEGIN {
    srand(seed); printf "p cnf %d %d\n", v, c
    for (i = 0; i < c; i++) {
      for (k = 0; k < 3; k++) { x = 1 + int(rand() * v); printf "%s%d ", (rand() < 0.5 ? "-" : ""), x }
      print 0
    }
  }'
}
pigeons 8 >"$tmp/hole8.cnf"
random3 200 852 7 >"$tmp/r200.cnf"
random3 250 1065 11 >"$tmp/r250.cnf"

status=0
for f in "$tmp"/*.cnf; do
  a=$("$counting" -no-model "$f" || true)
  b=$("$normal" -no-model "$f" || true)
  sa=$(grep '^c conflicts' <<<"$a"); sb=$(grep '^c conflicts' <<<"$b")
  if [[ $sa != "$sb" ]]; then
    echo "FAIL $(basename "$f"): the counting build searched differently: '$sa' vs '$sb'"; status=1; continue
  fi
  [[ $(grep '^s ' <<<"$a") == $(grep '^s ' <<<"$b") ]] || { echo "FAIL $(basename "$f"): answers differ"; status=1; }
  line=$(grep '^c work: ' <<<"$a") || { echo "FAIL $(basename "$f"): no 'c work:' line"; status=1; continue; }
  counted=$(sed -n 's/.*propagations \([0-9]*\),.*/\1/p' <<<"$sa")
  all=$(sed -n 's/^c work: all propagations \([0-9]*\) (search).*/\1/p' <<<"$line")
  long=$(sed -n 's/.* binary and \([0-9.]*\) long watchers.*/\1/p' <<<"$line")
  if [[ -z $all || $all -lt $counted ]]; then
    echo "FAIL $(basename "$f"): $all propagations counted by the work line, fewer than the search's $counted"; status=1
  fi
  if ! awk -v x="$long" 'BEGIN { exit !(x > 0) }'; then
    echo "FAIL $(basename "$f"): no long watcher walked ($line)"; status=1
  fi
  echo "ok   $(basename "$f"): $sa; $all propagations in all"
done
exit $status
