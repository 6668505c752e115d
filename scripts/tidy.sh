#!/usr/bin/env bash
# clang-tidy over the product code (platform/, launcher/, installer/) with the
# checks of .clang-tidy, from the compile database of a clang configuration in
# build-tidy/ (PELLARO_TIDY_BUILD to change it; nothing is compiled). Any
# finding fails the command. Tests, the simulator and the benchmarks are not
# checked. The Win32 side is not in a Linux compile database and is left out.
#
#   bash scripts/tidy.sh [FILE...]     (all product sources when none is named)
#
# One clang-tidy a core runs at once (scripts/cores.sh; PELLARO_JOBS to change it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build="${PELLARO_TIDY_BUILD:-build-tidy}"
source scripts/cores.sh
jobs=$(pellaro_jobs)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF >/dev/null

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'platform/*.cpp' 'launcher/*.cpp' 'installer/*.cpp' | grep -v '^platform/win32/')
fi

echo "clang-tidy: ${#files[@]} files"
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 4 clang-tidy-14 -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
