# shellcheck shell=bash
# Sourced by every benchmark script: the one way a benchmark stops when the data or a program it
# needs is missing (the shared instance sets beside the repository, one set of them, a built
# program, a reference solver). It prints one line on standard error,
#   <script>: nothing measured: <what is missing> (<how to get it>)
# and ends the script with status 2 (the status of a usage error; a wrong answer is 1).

# bench_missing WHAT HINT: stops the benchmark.
bench_missing() {
  echo "$(basename "$0"): nothing measured: $1 ($2)" >&2
  exit 2
}

# bench_need_set DIR [VARIABLE]: DIR holds an instance set (its MANIFEST.tsv); VARIABLE (default
# BENCH_DIR) is the one that names another place.
bench_need_set() {
  [ -f "$1/MANIFEST.tsv" ] \
    || bench_missing "no instance set at $1" "the sets live in shared/bench beside the repository; set ${2:-BENCH_DIR}"
}

# bench_need_file FILE HINT: FILE exists.
bench_need_file() {
  [ -f "$1" ] || bench_missing "no file $1" "$2"
}

# bench_need_program PROGRAM HINT: PROGRAM (a path or a name on PATH) can be run.
bench_need_program() {
  if [[ $1 == */* ]]; then
    [ -x "$1" ] || bench_missing "no program $1" "$2"
  else
    command -v "$1" >/dev/null || bench_missing "no program $1 on PATH" "$2"
  fi
}
