#!/usr/bin/env bash
# Reader throughput: generates a WCNF instance of at least 100 MB in both
# formats, compresses it with gzip, xz (and bzip2 with --bzip2), and reads
# every file into a counting instance, one process per file. Prints MB/s of
# text and peak memory.
#
#   bench/reader.sh [BUILD_DIR] [--mb N] [--bzip2]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/missing_data.sh
build=build
mb=110
bz=0
while [ $# -gt 0 ]; do
  case $1 in
    --mb) mb=$2; shift 2 ;;
    --bzip2) bz=1; shift ;;
    *) build=$1; shift ;;
  esac
done
for program in gzip xz $([ $bz = 1 ] && echo bzip2); do
  bench_need_program "$program" "Debian package $program"
done
prog=$build/bench/reader/reader_bench
if [ ! -x "$prog" ]; then
  cmake --build "$build" --target reader_bench -j4 >/dev/null
fi
prog=$(cd "$(dirname "$prog")" && pwd)/reader_bench
dir=$(mktemp -d /tmp/velmora-reader-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT

"$prog" generate "$dir" "$mb"
for f in instance.wcnf instance-headerless.wcnf; do
  gzip -1 -c "$dir/$f" > "$dir/$f.gz"
  xz -T0 -1 -c "$dir/$f" > "$dir/$f.xz"
  if [ $bz = 1 ]; then bzip2 -1 -c "$dir/$f" > "$dir/$f.bz2"; fi
done
ls -l "$dir" | awk 'NR>1 {printf "  %-32s %8.1f MB\n", $9, $5/1e6}'
cd "$dir"
for f in instance.wcnf instance-headerless.wcnf instance.wcnf.gz instance-headerless.wcnf.gz \
         instance.wcnf.xz instance-headerless.wcnf.xz; do
  "$prog" parse "$f"
done
if [ $bz = 1 ]; then
  for f in instance.wcnf.bz2 instance-headerless.wcnf.bz2; do "$prog" parse "$f"; done
fi
