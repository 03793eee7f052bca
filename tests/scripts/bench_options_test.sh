#!/usr/bin/env bash
# The benchmark scripts' options (bench/options.sh): a bad option prints the script's own usage
# line on standard error, nothing on standard output, status 2; "--plot" without a file name
# says so; and the values given reach what the script runs (stand-in programs made here record
# their arguments).
#   bench_options_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/velmora-bench-options.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# refused SCRIPT "ARGS" "LAST LINE": the script refuses ARGS with status 2 and LAST LINE last.
refused() {
  local script=$1 args=$2 expected=$3 status=0
  # shellcheck disable=SC2086
  bash "$source/bench/$script" $args > "$work/out" 2> "$work/err" || status=$?
  if [ "$status" != 2 ] || [ -s "$work/out" ] || [ "$(tail -n 1 "$work/err")" != "$expected" ]; then
    fail "$script $args: status $status, standard output $(wc -c < "$work/out") bytes, standard error:"
    cat "$work/err" >&2
    echo "(expected the last line: $expected)" >&2
  fi
}

b=$source/bench
while IFS='|' read -r script usage; do
  refused "$script" "-x" "usage: $usage"
  refused "$script" "-t" "usage: $usage"
done <<EOF
maxsat.sh|$b/maxsat.sh [-t SECONDS] [-o RESULTS] [-s SOLVERS] [--plot FILE.png] [unweighted|weighted|all|DIR]
anytime.sh|$b/anytime.sh [-t SECONDS] [--plot FILE.png] [unweighted|weighted|all]
anytime_rates.sh|$b/anytime_rates.sh [-t SECONDS] [INSTANCE ...]
ipamir.sh|bench/ipamir.sh [-n STEPS] [-s SEED] [INSTANCE]
ipamir_compare.sh|bench/ipamir_compare.sh [-t SECONDS]
library_local_search.sh|bench/library_local_search.sh [-t SECONDS]
EOF
refused maxsat.sh "-t 1 --plot" "maxsat.sh: --plot needs a file name"
refused anytime.sh "--plot" "anytime.sh: --plot needs a file name"

# Stand-ins that record their arguments, one line a call.
for name in velmora ipamir_bench; do
  printf '#!/bin/sh\necho "$@" >> %s/%s.args\n' "$work" "$name" > "$work/$name"
  chmod +x "$work/$name"
done
printf 'p wcnf 1 1 2\n1 1 0\n' > "$work/one.wcnf"
mkdir -p "$work/set"
cp "$work/one.wcnf" "$work/set/one.wcnf"
printf 'file\tsource\tformat\tvars\tclauses\tknown_optimum_cost\tnotes\none.wcnf\t-\told\t1\t1\t0\t\n' \
  > "$work/set/MANIFEST.tsv"

VELMORA=$work/velmora bash "$b/anytime_rates.sh" -t 3 "$work/one.wcnf" > /dev/null 2>&1 || true
grep -qx -- "--anytime --timeout 3 $work/one.wcnf" "$work/velmora.args" 2>/dev/null \
  || fail "anytime_rates.sh -t 3 ran: $(cat "$work/velmora.args" 2>/dev/null)"
rm -f "$work/velmora.args"

# maxsat.sh: --plot before the options is taken out, -t, -s and -o are read.
VELMORA=$work/velmora bash "$b/maxsat.sh" --plot "$work/p.png" -t 4 -s velmora-p4 -o "$work/res" "$work/set" \
  > /dev/null 2>&1 || true
grep -qx -- "-p 4 $work/set/one.wcnf" "$work/velmora.args" 2>/dev/null \
  || fail "maxsat.sh -s velmora-p4 ran: $(cat "$work/velmora.args" 2>/dev/null)"
grep -q "^one.wcnf	velmora-p4	" "$work/res/times.tsv" 2>/dev/null || fail "maxsat.sh -o wrote no times.tsv row in $work/res"

IPAMIR_BENCH=$work/ipamir_bench VELMORA=$work/velmora bash "$b/ipamir.sh" -n 2 -s 9 "$work/one.wcnf" \
  > /dev/null 2>&1 || true
grep -q -- " 2 9 " "$work/ipamir_bench.args" 2>/dev/null \
  || fail "ipamir.sh -n 2 -s 9 ran the driver with: $(cat "$work/ipamir_bench.args" 2>/dev/null)"

[ "$failures" = 0 ] || exit 1
echo "bench options: usage lines, --plot and option values as each script documents them"
