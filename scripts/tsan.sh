#!/usr/bin/env bash
# ThreadSanitizer over the tests of several units at once and of station mode
# (tests/actions: --deploy and --status on all units or on the named ones,
# --watch), the program and the tests instrumented.
#
#   bash scripts/tsan.sh build     configures and builds only what those tests need
#   bash scripts/tsan.sh test      runs them; fails on any ThreadSanitizer report
#
# The build (clang, -fsanitize=thread, -O0 -g1: it compiles in two thirds of
# -O1's time, and the tests spend theirs waiting on adb and the unit) goes to build-tsan/
# (PELLARO_TSAN_BUILD to change it): the product's libraries, the program and
# the test programs of tests/actions, nothing else. The unit is the g++ build's
# plain simulator (build/sim/headunit-sim, PELLARO_UNIT_SIMULATOR to name
# another), as in the address-sanitizer build: it is on the far side of adb and
# runs no thread of the program. Every instrumented process (the program each
# test starts, the test programs) writes its reports to
# build-tsan/tsan-reports/report.PID; the run fails when one was written,
# printing them. PELLARO_JOBS sets the build's parallelism (one job a core, scripts/cores.sh) and
# PELLARO_TEST_JOBS the tests' (one more); PELLARO_UNITY=OFF
# builds file by file; ccache is used when installed (PELLARO_CCACHE=0 turns
# it off).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

what="${1:-}"
build="${PELLARO_TSAN_BUILD:-build-tsan}"
source scripts/cores.sh
jobs=$(pellaro_jobs)
simulator="${PELLARO_UNIT_SIMULATOR:-$PWD/build/sim/headunit-sim}"

case "$what" in
  build)
    launcher=()
    if [ "${PELLARO_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" \
      -DPELLARO_UNIT_SIMULATOR="$simulator" -DPELLARO_TSAN=ON -DPELLARO_BUILD_BENCH=OFF \
      -DCMAKE_UNITY_BUILD="${PELLARO_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 "${launcher[@]}" >/dev/null
    # Every test program of tests/actions (Ninja's target of the folder); they
    # bring the program (their dependency) with them.
    cmake --build "$build" -j "$jobs" --target tests/actions/all
    ;;
  test)
    if [ ! -x "$simulator" ]; then
      echo "the simulated unit $simulator is not built: build the g++ build first (cmake --build build)" >&2
      exit 2
    fi
    case "$build" in
      /*) reports="$build/tsan-reports" ;;
      *) reports="$PWD/$build/tsan-reports" ;;
    esac
    rm -rf "$reports"
    mkdir -p "$reports"
    status=0
    # Only tests/actions' tests: the other test programs are not built here.
    TSAN_OPTIONS="second_deadlock_stack=1 log_path=$reports/report" \
      ctest --test-dir "$build/tests/actions" --output-on-failure -j "$(pellaro_test_jobs)" --timeout 600 || status=$?
    if compgen -G "$reports/report.*" >/dev/null; then
      cat "$reports"/report.*
      echo "ThreadSanitizer reported races (above, and in $reports): fix them in the product code" >&2
      exit 1
    fi
    exit "$status"
    ;;
  *)
    echo "usage: bash scripts/tsan.sh build|test" >&2
    exit 2
    ;;
esac
