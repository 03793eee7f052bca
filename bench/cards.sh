#!/usr/bin/env bash
# Builds and runs the cardinality-encoding benchmark and prints its tables.
#   bench/cards.sh [build-dir]     (default: build)
# Extra arguments after the build directory go to the benchmark program,
# e.g. --benchmark_filter=Atmost.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/missing_data.sh
dir=${1:-build}
shift || true
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The benchmark is built only when CMake found Google Benchmark.
if grep -q '^benchmark_DIR:PATH=.*NOTFOUND' "$dir/CMakeCache.txt"; then
  bench_missing "no Google Benchmark library" "Debian package libbenchmark-dev; then reconfigure $dir"
fi
cmake --build "$dir" -j4 --target cards_bench >/dev/null
exec "$dir/bench/cards/cards_bench" --benchmark_counters_tabular=true "$@"
