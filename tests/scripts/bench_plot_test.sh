#!/usr/bin/env bash
# --plot FILE.png of bench/maxsat.sh, bench/anytime.sh and bench/sat.sh (bench/plot.py), on tiny
# sets made here: the table's last line names the PNG, which is a PNG; an unwritable file and a
# missing matplotlib give a "no plot: ..." last line and leave the benchmark's status 0.
#   bench_plot_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/velmora-bench-plot.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The sets: two unweighted instances, one weighted, two formulas.
sets=$work/sets
mkdir -p "$sets/wcnf-unweighted" "$sets/wcnf-weighted" "$sets/cnf"
manifest='file\tsource\tformat\tvars\tclauses\tknown_optimum_cost\tnotes\n'
cp "$source/examples/example.wcnf" "$sets/wcnf-unweighted/cycle.wcnf"
printf 'p wcnf 2 3 10\n10 1 2 0\n1 -1 0\n1 -2 0\n' > "$sets/wcnf-unweighted/pair.wcnf"
printf "${manifest}cycle.wcnf\t-\told\t6\t17\t4\t\npair.wcnf\t-\told\t2\t3\t1\t\n" > "$sets/wcnf-unweighted/MANIFEST.tsv"
cp "$source/examples/weighted.wcnf" "$sets/wcnf-weighted/weighted.wcnf"
printf "${manifest}weighted.wcnf\t-\told\t5\t11\t5\t\n" > "$sets/wcnf-weighted/MANIFEST.tsv"
printf 'p cnf 2 2\n1 2 0\n-1 0\n' | gzip > "$sets/cnf/sat.cnf.gz"
printf 'p cnf 1 2\n1 0\n-1 0\n' | gzip > "$sets/cnf/unsat.cnf.gz"
printf 'file\tsource\tformat\tvars\tclauses\texpected\nsat.cnf.gz\t-\tcnf\t2\t2\tSAT\nunsat.cnf.gz\t-\tcnf\t1\t2\tUNSAT\n' \
  > "$sets/cnf/MANIFEST.tsv"
export BENCH_DIR=$sets BENCH_CNF=$sets/cnf VELMORA=$build/app/velmora ARVOK=$build/tools/arvok/arvok

# run NAME PNG ARGS...: one benchmark run with --plot PNG; its last line goes to $work/NAME.last.
run() {
  local name=$1 png=$2 status=0
  shift 2
  case $name in
    maxsat*) bash "$source/bench/maxsat.sh" -t 10 -s velmora-p0 --plot "$png" all ;;
    anytime*) bash "$source/bench/anytime.sh" --plot="$png" -t 2 all ;;
    sat*) bash "$source/bench/sat.sh" 10 --solvers arvok --plot "$png" ;;
  esac > "$work/$name.out" 2> "$work/$name.err" || status=$?
  [ "$status" = 0 ] || { fail "$name exited with status $status:"; cat "$work/$name.out" "$work/$name.err" >&2; }
  tail -n 1 "$work/$name.out" > "$work/$name.last"
}

# Without matplotlib (a stand-in package that cannot be imported, for every interpreter).
mkdir -p "$work/no-matplotlib/matplotlib"
echo 'raise ImportError("No module named matplotlib")' > "$work/no-matplotlib/matplotlib/__init__.py"
for bench in maxsat anytime sat; do
  PYTHONPATH=$work/no-matplotlib run "$bench-without" "$work/$bench-without.png"
  grep -qx 'no plot: python3-matplotlib is not installed (Debian package python3-matplotlib)' "$work/$bench-without.last" \
    || fail "$bench without matplotlib ends with: $(cat "$work/$bench-without.last")"
  [ ! -e "$work/$bench-without.png" ] || fail "$bench without matplotlib wrote a file"
done
[ "$failures" = 0 ] || exit 1

if ! /usr/bin/python3 -c 'import matplotlib' 2>/dev/null && ! python3 -c 'import matplotlib' 2>/dev/null; then
  echo "  SKIPPED Bench.Plots: python3-matplotlib is not installed; only the runs without it were checked"
  exit 77
fi
for bench in maxsat anytime sat; do
  png=$work/$bench.png
  run "$bench" "$png"
  grep -qx "plot: $png" "$work/$bench.last" || fail "$bench ends with: $(cat "$work/$bench.last")"
  [ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$bench wrote no PNG at $png"
  [ "$(stat -c %s "$png" 2>/dev/null || echo 0)" -gt 10000 ] || fail "$bench's PNG is nearly empty"
  # The table is there too, before the last line.
  [ "$(wc -l < "$work/$bench.out")" -gt 3 ] || fail "$bench printed no table"
  run "$bench-unwritable" "$work/absent/$bench.png"
  grep -q "^no plot: cannot write $work/absent/$bench.png" "$work/$bench-unwritable.last" \
    || fail "$bench with an unwritable file ends with: $(cat "$work/$bench-unwritable.last")"
done
[ "$failures" = 0 ] || exit 1
echo "plots: maxsat, anytime and sat name their PNG in the last line; without matplotlib or a writable file they say so"
