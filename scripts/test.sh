#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite twice (g++ build,
# then clang with AddressSanitizer + UndefinedBehaviorSanitizer, optimised at
# -O1), runs the demo once with a scripted deployment, the tests of several
# units and station mode under ThreadSanitizer (scripts/tsan.sh), clang-tidy
# over the product code, every fuzz target for 20 seconds, and the Windows
# build with its tests under wine. Warnings are errors in every build. The
# Windows build, the ThreadSanitizer build and clang-tidy need nothing of the
# steps after the g++ build: they run beside
# them (the side lane), at the lowest priority, so they take the time the
# tests leave idle while they wait on adb and the unit.
# The end prints each step's wall time (also when a step fails), and ctest's
# slowest tests are in build*/Testing/Temporary/CTestCostData.txt.
#
# Every build is a unity build (each target's sources compiled as one unit, which
# parses and instantiates the JSON and test headers once per target instead of
# once per file): PELLARO_UNITY=OFF builds file by file. clang-tidy still reads
# each product file on its own. ccache is used when it is installed (never
# required): PELLARO_CCACHE=0 turns it off.
#
# The parallelism follows the cores the command is given (scripts/cores.sh: the
# CPU affinity, or the cgroup's CPU quota when that is smaller): every build,
# clang-tidy and the fuzz runs one job a core, the tests one more than that.
# PELLARO_JOBS sets the jobs of every step, PELLARO_TEST_JOBS those of the tests.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/cores.sh

# One figure for every step, the side lane's included.
export PELLARO_JOBS
PELLARO_JOBS=$(pellaro_jobs)
jobs=$PELLARO_JOBS
test_jobs=$(pellaro_test_jobs)
echo "== $(pellaro_cores) cores: builds -j $jobs, tests -j $test_jobs =="

export PELLARO_UNITY="${PELLARO_UNITY:-ON}"
unity=(-DCMAKE_UNITY_BUILD="$PELLARO_UNITY" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0)

launcher=()
if [ "${PELLARO_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

step_names=()
step_seconds=()
step_started=0
step_name=""
begin_step() {
  end_step
  step_name="$1"
  step_started=$SECONDS
  echo "== $step_name =="
}
end_step() {
  if [ -n "$step_name" ]; then
    step_names+=("$step_name")
    step_seconds+=($((SECONDS - step_started)))
    step_name=""
  fi
}
print_times() {
  local status=$?
  end_step
  echo
  echo "== step times (wall) =="
  local i
  for i in "${!step_names[@]}"; do
    printf '%6d s  %s\n' "${step_seconds[$i]}" "${step_names[$i]}"
  done
  printf '%6d s  total%s\n' "$SECONDS" "$([ "$status" -eq 0 ] || echo " (failed, status $status)")"
}
# The side lane's stop is defined further down: a step that fails before it
# still gets its status and the step times.
trap 'if declare -F stop_side_lane >/dev/null; then stop_side_lane; fi; print_times' EXIT

begin_step "dependencies"
bash scripts/deps.sh

begin_step "build: g++"
# Line tables (-g1) are what a backtrace needs, at a fraction of full debug
# information's compile time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DPELLARO_BUILD_TESTS=ON -DPELLARO_BUILD_BENCH=ON "${unity[@]}" "${launcher[@]}"
cmake --build build -j "$jobs"

# The side lane: each part in order, its log in build/side-lane/NAME.log, its
# exit status and seconds in NAME.status. The lane stays in this session's
# scheduling group (no setsid: the kernel shares the cores fairly between
# groups, which would make its lowest priority count for nothing) and gets a
# process group of its own, so that an early end stops all of it. The
# Windows tests under wine, which have time limits, run at the end.
lane_dir="$PWD/build/side-lane"
lane_parts=(windows-build tsan-build clang-tidy)
lane_pid=""
run_lane_part() {
  local name=$1 started=$SECONDS status=0
  shift
  "$@" >"$lane_dir/$name.log" 2>&1 </dev/null || status=$?
  echo "$status $((SECONDS - started))" >"$lane_dir/$name.status"
}
side_lane() {
  run_lane_part windows-build bash scripts/test-windows.sh build
  run_lane_part tsan-build bash scripts/tsan.sh build
  run_lane_part clang-tidy bash scripts/tidy.sh
}
stop_side_lane() {
  if [ -n "$lane_pid" ]; then
    kill -- "-$lane_pid" 2>/dev/null || true
    wait "$lane_pid" 2>/dev/null || true
  fi
}
# Waits for the lane and fails with the log of a part that failed.
finish_side_lane() {
  wait "$lane_pid" || true
  lane_pid=""
  local name status seconds failed=0
  for name in "${lane_parts[@]}"; do
    read -r status seconds <"$lane_dir/$name.status" || { status=1; seconds=0; }
    echo "-- side lane: $name: status $status, $seconds s"
    if [ "$status" -ne 0 ]; then
      cat "$lane_dir/$name.log"
      echo "the side lane's $name failed (status $status); its log is above and in $lane_dir/$name.log" >&2
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
}
rm -rf "$lane_dir"
mkdir -p "$lane_dir"
set -m
nice -n 19 bash -c "$(declare -f run_lane_part side_lane); lane_dir='$lane_dir'; side_lane" &
lane_pid=$!
set +m

begin_step "tests: g++"
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 600
# The whole suite's documents: every kind was seen, and all match the schema.
/usr/bin/python3 tests/documents/check_documents.py installer/actions/report.schema.json build/test-documents \
  --require-every-kind

begin_step "demo: one scripted deployment against the simulated unit"
printf '1\nq\n' | bash scripts/demo.sh | tee build/demo.log
grep -q "✅ Pellaro установлен и настроен." build/demo.log

begin_step "build: clang + ASan + UBSan (-O1)"
# -O1 keeps every sanitizer check and makes the program and the tests, which
# the whole-workflow tests start thousands of times, several times faster than
# -O0. The tests that use the simulated unit only as the unit run the g++
# build's (plain, optimised) simulator; the simulator's own tests run its
# instrumented build. The libraries also carry libFuzzer's coverage counters
# (PELLARO_FUZZ): the fuzz targets are built here and run after the side lane,
# and the replay tests run every saved input through the libFuzzer programs.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DPELLARO_UNIT_SIMULATOR="$PWD/build/sim/headunit-sim" \
  -DPELLARO_SANITIZE=ON -DPELLARO_FUZZ=ON -DPELLARO_BUILD_BENCH=OFF "${unity[@]}" "${launcher[@]}"
cmake --build build-asan -j "$jobs"

begin_step "tests: clang + ASan + UBSan"
# The matrix of plan, run and undo (label "matrix": many whole deployments,
# the same code paths as the other tests) runs in the g++ build only.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 600 --label-exclude matrix

begin_step "side lane: the rest of the Windows build, the ThreadSanitizer build and clang-tidy (they ran beside the steps above)"
finish_side_lane

begin_step "tests: clang + ThreadSanitizer (tests/actions: several units, station mode)"
# The program's threads (one per unit, the station's watcher) under the race
# detector; the unit is the g++ build's plain simulator.
bash scripts/tsan.sh test

begin_step "fuzz: every reader of outside input, 20 s each (clang, libFuzzer, ASan + UBSan)"
PELLARO_FUZZ_BUILD="$PWD/build-asan" bash scripts/fuzz.sh 20

begin_step "Windows checks and tests under wine"
bash scripts/test-windows.sh check
end_step
