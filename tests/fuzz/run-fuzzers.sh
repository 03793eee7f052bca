#!/usr/bin/env bash
# Builds the reader's fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang++) in build-fuzz/ and runs each one for
# the given number of seconds (default 20). Exits non-zero when a target
# crashes or a sanitizer reports an error; the crashing input is kept in
# build-fuzz/ (crash-*, leak-*, timeout-*).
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
         engine/virtualmaxsat.cpp cards/virtualsat.cpp)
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
exit $failed
