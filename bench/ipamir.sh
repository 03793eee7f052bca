#!/usr/bin/env bash
# The C interface on an incremental sequence against solving every step from
# scratch with the velmora program.
#
#   bench/ipamir.sh [-n STEPS] [-s SEED] [INSTANCE]
#
# INSTANCE (default: maxclique-keller4 of ../shared/bench/wcnf-unweighted,
# plain or gzip) is built once through velmora/ipamir.h by the driver
# build/bench/ipamir/ipamir_bench, which then runs STEPS (default 50) steps,
# alternately adding three random hard clauses for good and assuming two
# random literals for one solve. Each step is also written as a file of its
# own (assumptions as unit clauses) and solved by build/app/velmora
# (VELMORA=...). Prints both total times, their ratio, and checks that every
# step has the same answer both ways (exit 1 otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/options.sh
steps=50
seed=1
bench_options "usage: bench/ipamir.sh [-n STEPS] [-s SEED] [INSTANCE]" "n=steps s=seed" "$@"
set -- ${bench_args[@]+"${bench_args[@]}"}
instance=${1:-$benchdir/wcnf-unweighted/maxclique-keller4.clq.wcnf.gz}
bench_need_file "$instance" "the sets live in shared/bench beside the repository; set BENCH_DIR or name an instance"
bench_velmora
bench_ipamir_driver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gzip -cdf "$instance" > "$work/instance.wcnf"

echo "instance: $instance, $steps steps, seed $seed"
"$driver" "$work/instance.wcnf" "$steps" "$seed" "$work" > "$work/incremental.txt"
incremental=$(sed -n 's/^incremental seconds //p' "$work/incremental.txt")

now() { date +%s.%N; }
start=$(now)
for ((i = 1; i <= steps; i++)); do
  "$velmora" "$work/step-$i.wcnf" > "$work/scratch-$i.out"
done
scratch=$(echo "$(now) - $start" | bc -l)

mismatches=0
for ((i = 1; i <= steps; i++)); do
  mine=$(sed -n "s/^step $i //p" "$work/incremental.txt")
  if grep -q '^s OPTIMUM FOUND' "$work/scratch-$i.out"; then
    theirs="OPTIMUM $(sed -n 's/^o //p' "$work/scratch-$i.out")"
  else
    theirs=$(sed -n 's/^s //p' "$work/scratch-$i.out")
  fi
  if [ "$mine" != "$theirs" ]; then
    echo "step $i: incremental '$mine', from scratch '$theirs'"
    mismatches=$((mismatches + 1))
  fi
done

printf "incremental (C interface, one solver): %8.2f s\n" "$incremental"
printf "from scratch (velmora per step):       %8.2f s\n" "$scratch"
printf "ratio from scratch / incremental:      %8.2f\n" "$(echo "$scratch / $incremental" | bc -l)"
if [ "$mismatches" -ne 0 ]; then
  echo "$mismatches steps answered differently" >&2
  exit 1
fi
echo "every step answered alike"
