#!/usr/bin/env bash
# Compares arvok with Debian's minisat and cadical on the CNF benchmark set.
#
#   bench/sat.sh [time-limit-seconds] [--only TEXT] [--solvers arvok,minisat] [--rates] [--plot FILE.png]
#
# ARVOK names the program (default: the first of build-sattools/, build/ that
# has one); BENCH_CNF the instance folder (default: ../shared/bench/cnf beside
# the repository). Prints one line per instance with each solver's answer,
# wall time and peak memory, then the summary. Exits 1 if any answer or model
# is wrong. With --rates: arvok and minisat only, with their conflicts,
# propagations, propagations per second and time per conflict, then the
# medians and the median ratios. --plot also writes a cactus plot (instances solved against time,
# one line per configuration; bench/plot.py), named in the last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=60
if [[ $# -gt 0 && $1 != --* ]]; then limit=$1; shift; fi

source "$root/bench/missing_data.sh"
dir=${BENCH_CNF:-$root/../shared/bench/cnf}
bench_need_set "$dir" BENCH_CNF
arvok=${ARVOK:-}
if [[ -z $arvok ]]; then
  for b in build-sattools build; do
    if [[ -x $root/$b/tools/arvok/arvok ]]; then arvok=$root/$b/tools/arvok/arvok; break; fi
  done
fi
arvok=${arvok:-$root/build/tools/arvok/arvok}
bench_need_program "$arvok" "build it with cmake --build build, or set ARVOK"
# The reference solvers of the chosen configurations.
while read -r program; do
  bench_need_program "$program" "Debian package $program"
done < <(python3 "$root/bench/sat_table.py" --dir "$dir" --arvok "$arvok" --timeout "$limit" "$@" --programs \
         | sed -n 's/^program: //p')
exec python3 "$root/bench/sat_table.py" --dir "$dir" --arvok "$arvok" --timeout "$limit" "$@"
