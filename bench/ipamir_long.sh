#!/usr/bin/env bash
# Long incremental sequences through the C interface: STEPS (default 10000)
# solves on a small instance (8 soft literals), once re-weighting one soft
# literal upwards before each solve, once with one random assumption per
# solve. Prints, per block of BLOCK (default 2000) solves, its seconds, the
# resident memory after it and the seconds of the same block with a fresh
# solver per solve; then whether the last block took at most 1.5 x the
# first, at most 2 x the fresh solvers' time, and the memory at the end
# stayed within 2 x that after the first block. Exits 1 when a solve is
# answered differently by a fresh solver.
#
#   bench/ipamir_long.sh [STEPS [BLOCK]]
#
# IPAMIR_BENCH = the driver (default build/bench/ipamir/ipamir_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
steps=${1:-10000}
block=${2:-2000}
source bench/options.sh
bench_ipamir_driver
status=0
for kind in reweight assume; do
  echo "== $kind: $steps solves"
  out=$("$driver" long "$kind" "$steps" "$block") || status=1
  echo "$out"
  echo "$out" | awk '$1 ~ /^[0-9]+-[0-9]+$/ { n++; t[n] = $2; m[n] = $3; f[n] = $4 }
    END {
      if (n == 0) exit
      printf "last block / first: %.2f (at most 1.5), last block / fresh: %.2f (at most 2), memory end / first block: %.2f (at most 2)\n",
             t[n] / t[1], t[n] / f[n], m[n] / m[1]
    }'
done
exit $status
