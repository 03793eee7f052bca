#!/usr/bin/env bash
# Installs what is missing, builds the release programs and solves the bundled example.
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/parallel_levels.sh
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target velmora
build/app/velmora examples/example.wcnf
