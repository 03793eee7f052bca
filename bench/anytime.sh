#!/usr/bin/env bash
# Anytime benchmark: velmora --anytime --timeout SECONDS on the shared WCNF sets.
#   bench/anytime.sh [-t SECONDS] [unweighted|weighted|all]
# For every instance that is not proven optimal within the limit it prints the best cost
# reached, the known (optimal or best-known) cost, their ratio and the time to the first
# model; every final model is checked against the instance and its printed cost.
# VELMORA (default build/app/velmora) is the program; BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=60
while getopts "t:" opt; do
  case $opt in
    t) limit=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [unweighted|weighted|all]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
which=${1:-all}
velmora=${VELMORA:-$root/build/app/velmora}
benchdir=${BENCH_DIR:-$root/../shared/bench}
[ -x "$velmora" ] || { echo "$velmora not found (set VELMORA)" >&2; exit 2; }
source "$root/bench/wcnf_sets.sh"
wcnf_sets "$which" "$benchdir"
exec python3 "$root/bench/anytime_table.py" "$limit" "$velmora" "${sets[@]}"
