#!/usr/bin/env bash
# Compares arvok with Debian's minisat and cadical on the CNF benchmark set.
#
#   bench/sat.sh [time-limit-seconds] [--only TEXT] [--solvers arvok,minisat] [--rates]
#
# ARVOK names the program (default: the first of build-sattools/, build/ that
# has one); BENCH_CNF the instance folder (default: ../shared/bench/cnf beside
# the repository). Prints one line per instance with each solver's answer,
# wall time and peak memory, then the summary. Exits 1 if any answer or model
# is wrong. With --rates: arvok and minisat only, with their conflicts,
# propagations, propagations per second and time per conflict, then the
# medians and the median ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=60
if [[ $# -gt 0 && $1 != --* ]]; then limit=$1; shift; fi

dir=${BENCH_CNF:-$root/../shared/bench/cnf}
if [[ ! -f $dir/MANIFEST.tsv ]]; then
  echo "sat.sh: no benchmark set at $dir (MANIFEST.tsv missing); nothing to do"
  exit 0
fi
arvok=${ARVOK:-}
if [[ -z $arvok ]]; then
  for b in build-sattools build; do
    if [[ -x $root/$b/tools/arvok/arvok ]]; then arvok=$root/$b/tools/arvok/arvok; break; fi
  done
fi
if [[ -z $arvok || ! -x $arvok ]]; then
  echo "sat.sh: the arvok program was not found; build it or set ARVOK" >&2
  exit 1
fi
exec python3 "$root/bench/sat_table.py" --dir "$dir" --arvok "$arvok" --timeout "$limit" "$@"
