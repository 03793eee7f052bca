# shellcheck shell=bash
# Sourced by the MaxSAT benchmarks: wcnf_sets WHICH BENCHDIR fills the array
# `sets` with the folders of the shared WCNF sets named by WHICH (unweighted,
# weighted or all) and ends the script with status 2 when WHICH is unknown or
# a folder has no MANIFEST.tsv (as missing data, bench/missing_data.sh).
source "$(dirname "${BASH_SOURCE[0]}")/missing_data.sh"
wcnf_sets() {
  local which=$1 benchdir=$2 d
  case $which in
    unweighted) sets=("$benchdir/wcnf-unweighted") ;;
    weighted) sets=("$benchdir/wcnf-weighted") ;;
    all) sets=("$benchdir/wcnf-unweighted" "$benchdir/wcnf-weighted") ;;
    *) echo "unknown set $which" >&2; exit 2 ;;
  esac
  for d in "${sets[@]}"; do
    bench_need_set "$d"
  done
}
