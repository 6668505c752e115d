#!/usr/bin/env bash
# clang-tidy over the product code (platform/, archive/, launcher/, installer/)
# with the checks of .clang-tidy, from the compile databases of a clang
# configuration (nothing is compiled). Any finding fails the command. Tests,
# the simulator and the benchmarks are not checked. The Win32 side is not in a
# Linux compile database and is left out.
#
#   bash scripts/tidy.sh [FILE...]     (all product sources when none is named)
#
# All product sources run in two passes with the same checks between them:
#  - the AST checks (bugprone-*, performance-*) over each library's unity
#    source (every .cpp of the library in one unit, as the unity build compiles
#    it), their findings shown in the library's .cpp and .h files: the standard
#    and JSON headers are parsed and matched once a library instead of once a
#    file, which was two thirds of those checks' time;
#  - the static analyzer (clang-analyzer-*), which looks only at the functions
#    of the file it is given, and the checks of the preprocessor (#include of a
#    .cpp), over each file on its own.
# Named files run every check file by file. The databases are in build-tidy/
# and build-tidy/unity/ (PELLARO_TIDY_BUILD to change the first). One clang-tidy
# a core runs at once (scripts/cores.sh; PELLARO_JOBS to change it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build="${PELLARO_TIDY_BUILD:-build-tidy}"
source scripts/cores.sh
jobs=$(pellaro_jobs)
tidy=(clang-tidy-14 --quiet --warnings-as-errors='*')
# The .cpp files are headers of a unity source: findings in them are shown.
product_files='.*/(platform|archive|launcher|installer)/.*\.(h|cpp)$'
# Checks of the preprocessor's callbacks see the unity source's own #include
# lines: they run in the file-by-file pass.
preprocessor_checks=bugprone-suspicious-include

configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF \
    -DCMAKE_UNITY_BUILD="$2" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 >/dev/null
}
configure "$build" OFF

status=0
if [ "$#" -gt 0 ]; then
  echo "clang-tidy: $# files"
  printf '%s\n' "$@" | xargs -P "$jobs" -d '\n' -n 4 "${tidy[@]}" -p "$build" 2>/dev/null || status=$?
else
  mapfile -t files < <(git ls-files 'platform/*.cpp' 'archive/*.cpp' 'launcher/*.cpp' 'installer/*.cpp' |
                       grep -v '^platform/win32/')
  configure "$build/unity" ON
  # The unity sources of the product's targets (the simulator's are left out)
  # and the product files a target compiles on their own.
  mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/unity/compile_commands.json")
  mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '/(platform|archive|launcher|installer)/CMakeFiles/.*/Unity/')
  mapfile -t alone < <(printf '%s\n' "${sources[@]}" | sed -n 's|^'"$PWD"'/\(.*\.cpp\)$|\1|p' |
                       grep -E '^(platform|archive|launcher|installer)/' || true)
  units+=("${alone[@]}")
  covered=$({ cat "${units[@]}" | sed -n 's|^#include "'"$PWD"'/\(.*\)"$|\1|p'; printf '%s\n' "${alone[@]}"; } |
            grep . | sort)
  if [ "$covered" != "$(printf '%s\n' "${files[@]}" | sort)" ]; then
    echo "clang-tidy: the unity sources do not hold exactly the product files:" >&2
    diff <(printf '%s\n' "${files[@]}" | sort) <(printf '%s\n' "$covered") >&2 || true
    exit 1
  fi
  echo "clang-tidy: ${#files[@]} files; AST checks over ${#units[@]} units (unity sources, files compiled alone), the analyzer file by file"
  {
    for unit in "${units[@]}"; do
      echo "ast $unit"
    done
    for file in "${files[@]}"; do
      echo "file $file"
    done
  } | TIDY_BUILD="$build" TIDY_HEADERS="$product_files" TIDY_PREPROCESSOR="$preprocessor_checks" \
      xargs -P "$jobs" -d '\n' -n 1 bash -c '
        # One line a run: "ast FILE" or "file FILE" (FILE may hold blanks).
        pass=${1%% *} file=${1#* }
        tidy=(clang-tidy-14 --quiet --warnings-as-errors="*")
        if [ "$pass" = ast ]; then
          exec "${tidy[@]}" -p "$TIDY_BUILD/unity" --header-filter="$TIDY_HEADERS" \
            --checks="-clang-analyzer-*,-$TIDY_PREPROCESSOR" "$file"
        fi
        exec "${tidy[@]}" -p "$TIDY_BUILD" --checks="-bugprone-*,-performance-*,$TIDY_PREPROCESSOR" "$file"
      ' tidy-pass 2>/dev/null || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "clang-tidy found problems (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
