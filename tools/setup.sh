#!/usr/bin/env bash
# Installs what is missing, builds the release programs and the Python module, and solves the
# bundled example. CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (default: the
# machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/parallel_levels.sh
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$build_jobs" --target velmora
build/app/velmora examples/example.wcnf
# The Python module (its target exists when CMake found Python's headers and pybind11).
if grep -q '^pybind11_DIR:PATH=/' build/CMakeCache.txt; then
  cmake --build build -j "$build_jobs" --target velmora-python
  PYTHONPATH=build/python python3 -c 'import velmora; print("Python module velmora", velmora.__version__, "built; import it with PYTHONPATH=build/python python3")'
fi
