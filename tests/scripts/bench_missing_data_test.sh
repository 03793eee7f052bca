#!/usr/bin/env bash
# Every benchmark script reports missing data alike (bench/missing_data.sh): one line on
# standard error, "<script>: nothing measured: <what> (<how to get it>)", nothing on standard
# output, status 2. Cases: the shared sets absent, one set of them absent, a built program
# absent, a reference solver absent.
#   bench_missing_data_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/velmora-bench-missing.XXXXXX)
trap 'rm -rf "$work"' EXIT
none=$work/absent
# A place with the unweighted set only, of one instance.
mkdir -p "$work/half/wcnf-unweighted"
cp "$source/examples/example.wcnf" "$work/half/wcnf-unweighted/a.wcnf"
printf 'file\tsource\tformat\tvars\tclauses\tknown_optimum_cost\tnotes\na.wcnf\t-\told\t6\t17\t4\t\n' \
  > "$work/half/wcnf-unweighted/MANIFEST.tsv"
velmora=$build/app/velmora
failures=0

# case SCRIPT "ENV..." "ARGS..." MISSING: the script's report names MISSING.
case_() {
  local script=$1 settings=$2 args=$3 missing=$4 status=0
  # shellcheck disable=SC2086
  env $settings bash "$source/bench/$script" $args > "$work/out" 2> "$work/err" || status=$?
  local err
  err=$(cat "$work/err")
  if [ "$status" != 2 ] || [ -s "$work/out" ] || [ "$(wc -l < "$work/err")" != 1 ] \
     || ! [[ $err =~ ^$script:\ nothing\ measured:\ .+\ \(.+\)$ ]] || [[ $err != *"$missing"* ]]; then
    echo "FAILED: $script with '$settings' '$args': status $status, standard output:" >&2
    cat "$work/out" >&2
    echo "standard error (expected one report naming $missing):" >&2
    cat "$work/err" >&2
    failures=$((failures + 1))
  fi
}

case_ maxsat.sh "BENCH_DIR=$none VELMORA=$velmora" "-s velmora-p0" "no instance set at $none/wcnf-unweighted"
case_ maxsat.sh "BENCH_DIR=$work/half VELMORA=$velmora" "-s velmora-p0 all" "no instance set at $work/half/wcnf-weighted"
case_ maxsat.sh "BENCH_DIR=$work/half VELMORA=$none/velmora" "-s velmora-p0" "no program $none/velmora"
case_ anytime.sh "BENCH_DIR=$none VELMORA=$velmora" "-t 1" "no instance set at $none/wcnf-unweighted"
case_ anytime.sh "BENCH_DIR=$work/half VELMORA=$velmora" "-t 1 weighted" "no instance set at $work/half/wcnf-weighted"
case_ anytime.sh "BENCH_DIR=$work/half VELMORA=$none/velmora" "-t 1 unweighted" "no program $none/velmora"
case_ anytime_rates.sh "BENCH_DIR=$none VELMORA=$velmora" "-t 1" "no file $none/wcnf-weighted/"
case_ anytime_rates.sh "VELMORA=$none/velmora" "-t 1 $work/half/wcnf-unweighted/a.wcnf" "no program $none/velmora"
case_ sat.sh "BENCH_CNF=$none ARVOK=$build/tools/arvok/arvok" "1" "no instance set at $none"
case_ ipamir.sh "BENCH_DIR=$none" "" "no file $none/wcnf-unweighted/"
case_ ipamir.sh "VELMORA=$none/velmora" "$work/half/wcnf-unweighted/a.wcnf" "no program $none/velmora"
case_ ipamir_compare.sh "BENCH_DIR=$none" "" "no instance set at $none/wcnf-unweighted"
case_ ipamir_compare.sh "BENCH_DIR=$work/half" "" "no instance set at $work/half/wcnf-weighted"
case_ ipamir_long.sh "IPAMIR_BENCH=$none/ipamir_bench" "" "no program $none/ipamir_bench"
# sat.sh checks its reference solvers before it runs anything: a set of one formula.
mkdir -p "$work/cnf"
printf 'p cnf 1 1\n1 0\n' | gzip > "$work/cnf/one.cnf.gz"
printf 'file\tsource\tformat\tvars\tclauses\texpected\n' > "$work/cnf/MANIFEST.tsv"
printf 'one.cnf.gz\t-\tcnf\t1\t1\tSAT\n' >> "$work/cnf/MANIFEST.tsv"
case_ sat.sh "BENCH_CNF=$work/cnf ARVOK=$none/arvok" "1" "no program $none/arvok"
# A reference solver missing: a PATH of everything in /usr/bin and /bin but minisat.
mkdir "$work/bin"
for f in /usr/bin/* /bin/*; do
  name=${f##*/}
  [ "$name" = minisat ] || [ -e "$work/bin/$name" ] || ln -s "$f" "$work/bin/$name"
done
case_ sat.sh "PATH=$work/bin BENCH_CNF=$work/cnf ARVOK=$build/tools/arvok/arvok" "1 --solvers arvok,minisat" \
  "no program minisat on PATH"
[ "$failures" = 0 ] || exit 1
echo "missing data: every case reported in the one form with status 2"
