#!/usr/bin/env bash
# MaxSAT benchmark: velmora -p 0, velmora -p 4, z3 and toulbar2 on the shared instance sets.
#   bench/maxsat.sh [-t SECONDS] [-o RESULTS] [-s "SOLVERS"] [--plot FILE.png] [unweighted|weighted|all|DIR]
# Each solver gets SECONDS (default 60) of wall time per instance. z3 reads the "p wcnf" form
# of each instance (converted beforehand; the conversion is not timed). The report checks every
# answer against its model, the known optimum and the other solvers, then prints per-instance
# times and costs, solved counts, PAR-2 and the median time ratios velmora / z3 and / toulbar2.
# SOLVERS is a subset of "velmora-p0 velmora-p4 z3 toulbar2" (default the first three); with
# RESULTS of an earlier run, the solvers not run keep their recorded answers. toulbar2 reads
# the "p wcnf" form too; it is not run on an instance whose weights add up to 2^53 or more
# (beyond its exact range), which then counts as unsolved for it. --plot also writes a cactus
# plot (instances solved against time, one line per solver; bench/plot.py), named in the last
# line. DIR: any folder of instances with a MANIFEST.tsv (e.g. made by bench/gen_weighted.py).
# VELMORA (default build/app/velmora) is the program; BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/options.sh"
limit=60
results=
solvers="velmora-p0 velmora-p4 z3"
bench_options "usage: $0 [-t SECONDS] [-o RESULTS] [-s SOLVERS] [--plot FILE.png] [unweighted|weighted|all|DIR]" \
  "t=limit o=results s=solvers --plot" "$@"
set -- ${bench_args[@]+"${bench_args[@]}"}
which=${1:-unweighted}
source "$root/bench/wcnf_sets.sh"
bench_velmora
case " $solvers " in *" z3 "*) bench_need_program z3 "Debian package z3" ;; esac
case " $solvers " in *" toulbar2 "*) bench_need_program toulbar2 "Debian package toulbar2" ;; esac
wcnf_sets "$which" "$benchdir"
results=${results:-$(mktemp -d /tmp/velmora-maxsat-XXXXXX)}
mkdir -p "$results"
touch "$results/times.tsv"
# Answers of the solvers about to run are replaced.
for s in $solvers; do
  awk -F'\t' -v s="$s" '$2 != s' "$results/times.tsv" > "$results/times.tsv.new"
  mv "$results/times.tsv.new" "$results/times.tsv"
done
echo "results in $results (limit ${limit} s)" >&2

# run NAME SOLVER OUTPUT COMMAND...: runs the command under the time limit, records its wall time
run() {
  local name=$1 solver=$2 out=$3; shift 3
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  timeout -k 5 "$limit" "$@" > "$out" 2> "$out.err" || rc=$?
  t1=$(date +%s.%N)
  local secs
  secs=$(awk "BEGIN { printf \"%.3f\", $t1 - $t0 }")
  printf '%s\t%s\t%s\t%s\n' "$name" "$solver" "$secs" "$rc" >> "$results/times.tsv"
  printf '  %-10s %8s s  rc %s\n' "$solver" "$secs" "$rc" >&2
}

for d in "${sets[@]}"; do
  for f in "$d"/*; do
    name=$(basename "$f")
    [ "$name" = MANIFEST.tsv ] && continue
    echo "$name" >&2
    for s in $solvers; do
      case $s in
        velmora-p0) run "$name" "$s" "$results/$name.$s.out" "$velmora" -p 0 "$f" ;;
        velmora-p4) run "$name" "$s" "$results/$name.$s.out" "$velmora" -p 4 "$f" ;;
        z3)
          old="$results/$name.old.wcnf"
          python3 "$root/bench/maxsat_table.py" to-old "$f" > "$old"
          run "$name" z3 "$results/$name.z3.out" z3 -wcnf -model "$old"
          rm -f "$old" ;;
        toulbar2)
          old="$results/$name.tb2.wcnf"
          if python3 "$root/bench/maxsat_table.py" to-old "$f" 9007199254740992 > "$old"; then
            run "$name" toulbar2 "$results/$name.toulbar2.out" toulbar2 -s "-timer=$limit" "$old"
          else
            echo "  toulbar2   skipped: weights beyond 2^53" >&2
            printf '%s\t%s\t%s\t%s\n' "$name" toulbar2 "$limit" 3 >> "$results/times.tsv"
          fi
          rm -f "$old" ;;
        *) echo "unknown solver $s" >&2; exit 2 ;;
      esac
    done
  done
done
python3 "$root/bench/maxsat_table.py" report "$results" "$limit" "${sets[@]}" ${plot_args[@]+"${plot_args[@]}"}
