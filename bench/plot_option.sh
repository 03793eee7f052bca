# shellcheck shell=bash disable=SC2034  # (its variables are for the script that sources it)
# Sourced by bench/maxsat.sh and bench/anytime.sh: takes "--plot FILE.png" (or --plot=FILE.png)
# out of the arguments, wherever it stands.
#   bench_plot_option "$@"; set -- ${bench_args[@]+"${bench_args[@]}"}
# sets `plot_args` to the option for the table script (empty without it) and `bench_args` to the
# other arguments in order.
bench_plot_option() {
  plot_args=() bench_args=()
  while [ $# -gt 0 ]; do
    case $1 in
      --plot)
        [ $# -ge 2 ] || { echo "$(basename "$0"): --plot needs a file name" >&2; exit 2; }
        plot_args=(--plot "$2"); shift 2 ;;
      --plot=*) plot_args=(--plot "${1#--plot=}"); shift ;;
      *) bench_args+=("$1"); shift ;;
    esac
  done
}
