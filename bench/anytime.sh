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
source "$root/bench/plot_option.sh"
bench_plot_option "$@"
set -- ${bench_args[@]+"${bench_args[@]}"}
limit=60
while getopts "t:" opt; do
  case $opt in
    t) limit=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [--plot FILE.png] [unweighted|weighted|all]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
which=${1:-all}
velmora=${VELMORA:-$root/build/app/velmora}
benchdir=${BENCH_DIR:-$root/../shared/bench}
source "$root/bench/wcnf_sets.sh"
bench_need_program "$velmora" "build it with cmake --build build, or set VELMORA"
wcnf_sets "$which" "$benchdir"
exec python3 "$root/bench/anytime_table.py" "$limit" "$velmora" "${sets[@]}" ${plot_args[@]+"${plot_args[@]}"}
