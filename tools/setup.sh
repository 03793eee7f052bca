#!/usr/bin/env bash
# Installs what is missing, builds the release programs and solves the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target velmora
build/app/velmora examples/example.wcnf
