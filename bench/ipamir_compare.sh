#!/usr/bin/env bash
# One solve of each instance three ways: the velmora program on the file, the
# C interface fed clause by clause (ipamir_bench once) and the Python
# module's Solver fed clause by clause (bench/ipamir_feed.py), in one run.
#
#   bench/ipamir_compare.sh [-t SECONDS]
#
# Instances: every one of ../shared/bench/wcnf-weighted and the maxclique
# instances of wcnf-unweighted. Each run gets SECONDS (default 60) of wall
# time. Prints per instance the three times ("-" when not solved within the
# limit) and whether library and module stay within 1.5 x the program's time
# + 1 s where the program solves it; then the count of instances that do, and
# of answers that differ from the program's cost (exit 1 when any differ).
# VELMORA, IPAMIR_BENCH (programs), PYTHON_MODULE_DIR (default build/python),
# BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/options.sh"
limit=60
bench_options "usage: bench/ipamir_compare.sh [-t SECONDS]" "t=limit" "$@"
source "$root/bench/wcnf_sets.sh"
wcnf_sets all "$benchdir"
bench_velmora
bench_ipamir_driver
bench_python_module

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
instances=("$benchdir"/wcnf-weighted/*.wcnf* "$benchdir"/wcnf-unweighted/maxclique-*.wcnf*)

now() { date +%s.%N; }
# "STATUS COST SECONDS" of the program on the file.
program_once() {
  local start out
  start=$(now)
  if out=$(timeout "$limit" "$velmora" "$1" 2>/dev/null) && grep -q '^s OPTIMUM FOUND' <<<"$out"; then
    printf "OPTIMUM %s %.3f\n" "$(sed -n 's/^o //p' <<<"$out")" "$(echo "$(now) - $start" | bc -l)"
  else
    echo "UNKNOWN 0 -"
  fi
}
# The same from "once STATUS COST SECONDS" of a feeder, or UNKNOWN.
feeder_once() {
  local out
  if out=$(timeout "$limit" "$@" 2>/dev/null) && grep -q '^once OPTIMUM' <<<"$out"; then
    sed -n 's/^once //p' <<<"$out"
  else
    echo "UNKNOWN 0 -"
  fi
}

printf "%-48s %10s %10s %10s %6s\n" instance program library module within
total=0; within=0; differ=0
for f in "${instances[@]}"; do
  name=$(basename "$f"); name=${name%.gz}; name=${name%.xz}
  gzip -cdf "$f" > "$work/instance.wcnf"
  read -r ps pc pt <<<"$(program_once "$work/instance.wcnf")"
  read -r ls lc lt <<<"$(feeder_once "$driver" once "$work/instance.wcnf")"
  read -r ms mc mt <<<"$(PYTHONPATH=$moddir feeder_once python3 "$root/bench/ipamir_feed.py" "$work/instance.wcnf")"
  verdict="-"
  if [ "$ps" = OPTIMUM ]; then
    total=$((total + 1))
    ok=1
    for t in "$lt" "$mt"; do
      if [ "$t" = - ] || [ "$(echo "$t <= 1.5 * $pt + 1" | bc -l)" != 1 ]; then ok=0; fi
    done
    for c in "$lc" "$mc"; do
      if [ "$c" != 0 ] && [ "$c" != "$pc" ]; then differ=$((differ + 1)); fi
    done
    [ $ok = 1 ] && { within=$((within + 1)); verdict=yes; } || verdict=no
  fi
  printf "%-48s %10s %10s %10s %6s\n" "$name" "$pt" "$lt" "$mt" "$verdict"
done
echo "$within of $total instances the program solves within ${limit} s: library and module within 1.5 x + 1 s"
if [ "$differ" -ne 0 ]; then
  echo "$differ answers differ from the program's cost" >&2
  exit 1
fi
echo "every cost agrees with the program's"
