#!/usr/bin/env bash
# Anytime benchmark: velmora --anytime --timeout SECONDS on the shared WCNF sets.
#   bench/anytime.sh [-t SECONDS] [--plot FILE.png] [unweighted|weighted|all]
# For every instance that is not proven optimal within the limit it prints the best cost
# reached, the known (optimal or best-known) cost, their ratio and the time to the first
# model; every final model is checked against the instance and its printed cost. --plot also
# writes a picture of best cost / known cost over time, one line per instance (bench/plot.py),
# named in the last line.
# VELMORA (default build/app/velmora) is the program; BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/options.sh"
limit=60
bench_options "usage: $0 [-t SECONDS] [--plot FILE.png] [unweighted|weighted|all]" "t=limit --plot" "$@"
set -- ${bench_args[@]+"${bench_args[@]}"}
which=${1:-all}
source "$root/bench/wcnf_sets.sh"
bench_velmora
wcnf_sets "$which" "$benchdir"
exec python3 "$root/bench/anytime_table.py" "$limit" "$velmora" "${sets[@]}" ${plot_args[@]+"${plot_args[@]}"}
