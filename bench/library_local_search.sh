#!/usr/bin/env bash
# The library's local search on and off, in one run: each weighted instance
# of ../shared/bench/wcnf-weighted fed to the Python module's Solver clause by
# clause (bench/ipamir_feed.py) and solved once with local_search=True and
# with local_search=False, stopped after SECONDS (default 60).
#
#   bench/library_local_search.sh [-t SECONDS]
#
# Prints per instance status, cost and time of both runs; then the solved
# counts, PAR-2 of each, the median time ratio on / off over the instances
# both solve, and on the stopped ones how often each run's cost is the lower.
# Exits 1 when two optimal costs differ. PYTHON_MODULE_DIR (default
# build/python), BENCH_DIR (default ../shared/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/options.sh"
limit=60
bench_options "usage: bench/library_local_search.sh [-t SECONDS]" "t=limit" "$@"
source "$root/bench/wcnf_sets.sh"
wcnf_sets weighted "$benchdir"
bench_python_module

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# "STATUS COST SECONDS"; a run killed past the limit (+ 10 s of reading) is UNKNOWN.
feed() {
  local out
  if out=$(PYTHONPATH=$moddir timeout $((${limit%.*} + 10)) python3 "$root/bench/ipamir_feed.py" "$1" "$2" "$limit" 2>/dev/null); then
    sed -n 's/^once //p' <<<"$out"
  else
    echo "UNKNOWN 0 $limit"
  fi
}

printf "%-44s %-10s %14s %8s   %-10s %14s %8s\n" instance on cost time off cost time
: > "$work/rows"
for f in "$benchdir"/wcnf-weighted/*.wcnf*; do
  name=$(basename "$f"); name=${name%.gz}; name=${name%.xz}
  gzip -cdf "$f" > "$work/instance.wcnf"
  read -r s1 c1 t1 <<<"$(feed "$work/instance.wcnf" on)"
  read -r s0 c0 t0 <<<"$(feed "$work/instance.wcnf" off)"
  printf "%-44s %-10s %14s %8s   %-10s %14s %8s\n" "$name" "$s1" "$c1" "$t1" "$s0" "$c0" "$t0"
  echo "$name $s1 $c1 $t1 $s0 $c0 $t0" >> "$work/rows"
done
python3 - "$limit" "$work/rows" <<'PY'
import statistics, sys
limit = float(sys.argv[1])
rows = [line.split() for line in open(sys.argv[2])]
def par2(status, t):
    return float(t) if status == "OPTIMUM" else 2 * limit
solved = [sum(r[i] == "OPTIMUM" for r in rows) for i in (1, 4)]
par = [sum(par2(r[i], r[i + 2]) for r in rows) for i in (1, 4)]
both = [r for r in rows if r[1] == r[4] == "OPTIMUM"]
ratios = [max(float(r[3]), 0.001) / max(float(r[6]), 0.001) for r in both]
differ = [r[0] for r in both if r[2] != r[5]]
stopped = [r for r in rows if r[1] != "OPTIMUM" or r[4] != "OPTIMUM"]
def lower(a, b):
    return sum(1 for r in stopped if r[a] != "UNKNOWN" and (r[b] == "UNKNOWN" or int(r[a + 1]) < int(r[b + 1])))
print(f"instances {len(rows)}, limit {limit:g} s")
print(f"solved: on {solved[0]}, off {solved[1]}")
print(f"PAR-2: on {par[0]:.1f}, off {par[1]:.1f}, ratio on/off {par[0] / max(par[1], 1e-9):.3f}")
if ratios:
    print(f"median time ratio on/off over {len(both)} solved by both: {statistics.median(ratios):.3f}")
print(f"stopped somewhere: {len(stopped)}; lower cost with on {lower(1, 4)}, with off {lower(4, 1)}")
if differ:
    print("optimal costs differ: " + " ".join(differ))
    sys.exit(1)
print("optimal costs agree")
PY
