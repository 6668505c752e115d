#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's self-check from the
# assembled deploy folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
cmake --build build -j "${PELLARO_JOBS:-2}"
exec build/deploy/install --self-check
