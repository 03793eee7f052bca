#!/usr/bin/env bash
# Builds the reader's fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang++) in build-fuzz/ and runs each one for
# the given number of seconds (default 20). Exits non-zero when a target
# crashes or a sanitizer reports an error; the crashing input is kept in
# build-fuzz/ (crash-*, leak-*, timeout-*).
#
# Then a short soak of the built programs (build/app/velmora and
# build/tools/arvok/arvok, when present): bad inputs taken from the corpora
# and generated here (truncations, random bytes, huge counts and indices) are
# run under a memory cap; none may end in a signal or hang, and none may print
# more than one "s" line. SOAK_INPUTS bounds the number of inputs (default 150).
#
#   tests/fuzz/run-fuzzers.sh 20
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
out=build-fuzz
mkdir -p "$out"

CXX=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer)
sources=(input/streambuffer.cpp input/read_result.cpp input/wcnf_reader.cpp input/wcnf_header.cpp input/wcnf_headerless.cpp
         engine/virtualmaxsat.cpp engine/best_model.cpp cards/virtualsat.cpp)
libs=(-lz -llzma -lbz2)

# Input size bounds what a compressed input can expand to.
declare -A max_len=([pformat]=65536 [headerless]=65536 [compressed]=4096)

echo "== building the reader"
objects=()
for src in "${sources[@]}"; do
  obj="$out/$(basename "$src" .cpp).o"
  "$CXX" "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$src" -o "$obj"
  objects+=("$obj")
done

failed=0
for target in pformat headerless compressed; do
  echo "== building fuzz_$target"
  "$CXX" "${flags[@]}" "tests/fuzz/fuzz_$target.cpp" "${objects[@]}" "${libs[@]}" -o "$out/fuzz_$target"
  corpus="$out/corpus-$target"
  mkdir -p "$corpus"
  echo "== running fuzz_$target for $seconds s"
  if ! (cd "$out" && ASAN_OPTIONS=detect_leaks=1 "./fuzz_$target" -max_total_time="$seconds" -timeout=20 \
          -rss_limit_mb=2560 -max_len="${max_len[$target]}" -print_final_stats=1 \
          "corpus-$target" "../tests/fuzz/corpus/$target" 2>"fuzz_$target.log"); then
    echo "fuzz_$target FAILED; see $out/fuzz_$target.log" >&2
    tail -n 40 "$out/fuzz_$target.log" >&2
    failed=1
  else
    grep -a -E '^stat::number_of_executed_units|^Done' "$out/fuzz_$target.log" || true
  fi
done
# ---- Soak ---------------------------------------------------------------------
velmora=build/app/velmora
arvok=build/tools/arvok/arvok
soak_inputs=${SOAK_INPUTS:-150}
soak_cap_kb=1000000
if [ ! -x "$velmora" ]; then
  echo "== soak SKIPPED: $velmora is not built (build the release first)"
  exit $failed
fi
soak="$out/soak"
rm -rf "$soak"
mkdir -p "$soak/in"
RANDOM=18  # the same inputs on every run

# Inputs from the corpora (checked-in and grown by the fuzzers above).
n=0
while IFS= read -r f && [ "$n" -lt "$((soak_inputs / 3))" ]; do
  cp "$f" "$soak/in/corpus-$n"
  n=$((n + 1))
done < <(find tests/fuzz/corpus "$out"/corpus-* -type f 2>/dev/null | sort)
corpus=("$soak"/in/corpus-*)

# Truncations of corpus files at random offsets.
k=0
while [ "$k" -lt "$((soak_inputs / 3))" ] && [ -e "${corpus[0]}" ]; do
  f=${corpus[$((RANDOM % ${#corpus[@]}))]}
  size=$(wc -c < "$f")
  head -c "$((size > 0 ? RANDOM % size : 0))" "$f" > "$soak/in/cut-$k"
  k=$((k + 1))
done

# Random bytes, and numbers where they hurt most.
for k in $(seq 0 9); do head -c "$((RANDOM % 4096))" /dev/urandom > "$soak/in/random-$k"; done
printf 'h 2147483647 0\n1 -2 0\n' > "$soak/in/huge-index"
printf 'h 400000000 0\n' > "$soak/in/large-index"
printf 'p wcnf 2147483647 1 10\n10 1 0\n' > "$soak/in/huge-header"
printf 'p wcnf 300000000 1 10\n10 1 0\n' > "$soak/in/large-header"
printf 'p cnf 2147483648 1\n1 0\n' > "$soak/in/header-2-31"
printf 'p wcnf 2 1 10\n10 -9223372036854775809 0\n' > "$soak/in/literal-2-63"
printf 'p wcnf 2 1 99999999999999999999\n1 1 0\n' > "$soak/in/top-2-66"
printf 'p wcnf 2 2 10\n10 1 2 0\n1 -2' > "$soak/in/eof-in-clause"
printf 'p cnf 300000000 1\n300000000 0\n' > "$soak/in/cnf-large"

# One run: status 124 is a hang (timeout), 129 to 192 a signal (128 + its
# number; timeout's KILL too). velmora's 255 is a rejected instance.
soak_failed=0
runs=0
soak_run() {  # name command...
  local name=$1; shift
  local status=0
  (ulimit -v "$soak_cap_kb"; exec timeout -s KILL 30 "$@") > "$soak/out" 2> "$soak/err" || status=$?
  runs=$((runs + 1))
  local s_lines
  s_lines=$(grep -c '^s ' "$soak/out" || true)
  if [ "$status" -eq 124 ] || { [ "$status" -gt 128 ] && [ "$status" -le 192 ]; } || [ "$s_lines" -gt 1 ]; then
    echo "soak FAILED: $name ended with status $status and $s_lines status lines: $*" >&2
    tail -n 5 "$soak/err" >&2
    soak_failed=1
  fi
}
echo "== soak: $(ls "$soak/in" | wc -l) inputs under a ${soak_cap_kb} KB memory cap"
for f in "$soak"/in/*; do
  soak_run "velmora $(basename "$f")" "$velmora" "$f"
  soak_run "velmora -p 2 $(basename "$f")" "$velmora" -p 2 "$f"
  if [ -x "$arvok" ]; then soak_run "arvok $(basename "$f")" "$arvok" "$f"; fi
done
[ "$soak_failed" -eq 0 ] && echo "== soak: $runs runs, none ended by a signal or a hang"
[ "$soak_failed" -eq 0 ] || failed=1
exit $failed
