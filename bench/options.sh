# shellcheck shell=bash disable=SC2034  # (its variables are for the script that sources it)
# Sourced by the benchmark scripts: their command-line options, and the programs, module and
# instance sets they run on, read one way. Sourcing it also sources bench/missing_data.sh and
# sets `bench_root` (the source root) and `benchdir` ($BENCH_DIR, default ../shared/bench
# beside the source root).
#
#   bench_options "USAGE" "SPEC" "$@"; set -- ${bench_args[@]+"${bench_args[@]}"}
#
# SPEC lists the options as LETTER=VARIABLE words: -LETTER VALUE sets VARIABLE to VALUE (each
# such option takes a value; a variable keeps the script's default when its option is not
# given). The word --plot in SPEC also takes "--plot FILE.png" (or --plot=FILE.png) out of the
# arguments wherever it stands, and sets `plot_args` to the option for the table script (empty
# without it). The options end at the first other argument; those left are in `bench_args`. An
# unknown option or one without its value prints USAGE on standard error and ends the script
# with status 2.
source "$(dirname "${BASH_SOURCE[0]}")/missing_data.sh"
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
benchdir=${BENCH_DIR:-$bench_root/../shared/bench}

bench_options() {
  local usage=$1 spec=$2 letters='' word opt OPTIND=1 OPTARG
  shift 2
  plot_args=() bench_args=()
  if [[ " $spec " == *" --plot "* ]]; then
    while [ $# -gt 0 ]; do
      case $1 in
        --plot)
          [ $# -ge 2 ] || { echo "$(basename "$0"): --plot needs a file name" >&2; exit 2; }
          plot_args=(--plot "$2"); shift 2 ;;
        --plot=*) plot_args=(--plot "${1#--plot=}"); shift ;;
        *) bench_args+=("$1"); shift ;;
      esac
    done
    set -- ${bench_args[@]+"${bench_args[@]}"}
  fi
  for word in $spec; do
    [[ $word == ?=* ]] && letters+="${word%%=*}:"
  done
  while getopts "$letters" opt; do
    if [ "$opt" = "?" ]; then
      echo "$usage" >&2
      exit 2
    fi
    for word in $spec; do
      [ "${word%%=*}" = "$opt" ] && printf -v "${word#*=}" '%s' "$OPTARG"
    done
  done
  shift $((OPTIND - 1))
  bench_args=("$@")
}

# bench_velmora: `velmora`, the program under test ($VELMORA, default the build's), which must
# exist.
bench_velmora() {
  velmora=${VELMORA:-$bench_root/build/app/velmora}
  bench_need_program "$velmora" "build it with cmake --build build, or set VELMORA"
}

# bench_ipamir_driver: `driver`, the C-interface driver ($IPAMIR_BENCH, default the build's),
# which must exist.
bench_ipamir_driver() {
  driver=${IPAMIR_BENCH:-$bench_root/build/bench/ipamir/ipamir_bench}
  bench_need_program "$driver" "build it with cmake --build build, or set IPAMIR_BENCH"
}

# bench_python_module: `moddir`, the folder of the built Python module ($PYTHON_MODULE_DIR,
# default the build's), which must hold it.
bench_python_module() {
  moddir=${PYTHON_MODULE_DIR:-$bench_root/build/python}
  ls "$moddir"/velmora*.so >/dev/null 2>&1 \
    || bench_missing "no Python module in $moddir" "build it with cmake --build build, or set PYTHON_MODULE_DIR"
}
