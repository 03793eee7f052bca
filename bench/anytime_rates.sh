#!/usr/bin/env bash
# Local search rates: velmora --anytime --timeout SECONDS with the local search's trace on,
# one line per instance: flips, flips per second, the search's own time, the run's wall time and
# the share of the run the local search took (its thread's time over the wall time), and the
# run's final cost.
#   bench/anytime_rates.sh [-t SECONDS] [INSTANCE ...]
# Default 10 s on three shared instances (a timetabling, a weighted and an unweighted clique one).
# VELMORA (default build/app/velmora) is the program; BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/options.sh"
limit=10
bench_options "usage: $0 [-t SECONDS] [INSTANCE ...]" "t=limit" "$@"
set -- ${bench_args[@]+"${bench_args[@]}"}
bench_velmora
if [ $# -eq 0 ]; then
  set -- "$benchdir/wcnf-weighted/hs-timetabling-BrazilInstance2.xml.wcnf.gz" \
         "$benchdir/wcnf-weighted/wmaxclique-dimacsw-p_hat700-1.clq.wcnf.gz" \
         "$benchdir/wcnf-unweighted/maxclique-p_hat1500-1.clq.wcnf.gz"
fi
for f in "$@"; do
  bench_need_file "$f" "the sets live in shared/bench beside the repository; set BENCH_DIR or name instances"
done
printf '%-48s %12s %12s %8s %8s %7s %10s\n' instance flips flips/s "ls s" "wall s" share cost
for f in "$@"; do
  err=$(mktemp)
  start=$(date +%s.%N)
  out=$(VELMORA_TRACE_LOCAL_SEARCH=1 "$velmora" --anytime --timeout "$limit" "$f" 2>"$err" || true)
  end=$(date +%s.%N)
  cost=$(printf '%s\n' "$out" | grep '^o ' | tail -1 | cut -c3-)
  last=$(grep '^c local search' "$err" | tail -1 || true)
  rm -f "$err"
  # "c local search F flips R flips/s L local optima K kept S s"
  read -r flips rate seconds <<<"$(awk '{print $4, $6, $(NF-1)}' <<<"${last:-c local search 0 flips 0 flips/s 0 local optima 0 kept 0 s}")"
  awk -v n="$(basename "$f")" -v fl="$flips" -v r="$rate" -v s="$seconds" -v a="$start" -v b="$end" -v c="${cost:--}" \
    'BEGIN { w = b - a; printf "%-48s %12d %12d %8.2f %8.2f %6.0f%% %10s\n", n, fl, r, s, w, (w > 0 ? 100 * s / w : 0), c }'
done
