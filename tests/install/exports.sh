#!/usr/bin/env bash
# The dynamic symbols that libvelmora.so defines are exactly the functions
# that velmora/ipamir.h declares: no standard-library instantiation, no C++
# class of the engine, and no declared call missing.
#   exports.sh LIBRARY HEADER
set -euo pipefail
library=$1 header=$2
if ! command -v nm >/dev/null; then
  echo "  SKIPPED Install.Exports: nm (binutils) is not installed"
  exit 77
fi
declared=$(grep -o '^VELMORA_API [^(]*\bipamir_[a-z_]*(' "$header" | grep -o 'ipamir_[a-z_]*' | sort || true)
exported=$(nm -D --defined-only "$library" | awk 'NF >= 3 { print $3 }' | sort)
if [ "$(echo "$declared" | wc -l)" -lt 10 ]; then
  echo "only $(echo "$declared" | wc -l) calls found in $header: the declarations were not recognised" >&2
  exit 1
fi
if [ "$declared" != "$exported" ]; then
  echo "$library defines other dynamic symbols than the calls of $header:" >&2
  diff <(echo "$declared") <(echo "$exported") | sed -n 's/^> /  exported, not declared: /p; s/^< /  declared, not exported: /p' >&2
  exit 1
fi
echo "$library exports exactly the $(echo "$exported" | wc -l) calls of $(basename "$header")"
