#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite twice (g++ build,
# then clang with AddressSanitizer + UndefinedBehaviorSanitizer, optimised at
# -O1), runs the demo once with a scripted deployment, clang-tidy over the
# product code, every fuzz target for 20 seconds, then the Windows build under
# wine. Warnings are errors in every build. The end prints each step's wall
# time (also when a step fails), and ctest's slowest tests are in
# build*/Testing/Temporary/CTestCostData.txt.
#
# ccache is used when it is installed (never required): PELLARO_CCACHE=0 turns
# it off. PELLARO_JOBS sets the build and test parallelism (2).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs="${PELLARO_JOBS:-2}"
# Tests of whole workflows spend much of their time waiting on adb and the
# simulated unit; one more test than cores keeps both cores busy.
test_jobs="${PELLARO_TEST_JOBS:-$((jobs + 1))}"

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
trap print_times EXIT

begin_step "dependencies"
bash scripts/deps.sh

begin_step "build: g++"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DPELLARO_BUILD_TESTS=ON -DPELLARO_BUILD_BENCH=ON "${launcher[@]}"
cmake --build build -j "$jobs"

begin_step "tests: g++"
ctest --test-dir build --output-on-failure -j "$test_jobs" --timeout 600

begin_step "demo: one scripted deployment against the simulated unit"
printf '1\nq\n' | bash scripts/demo.sh | tee build/demo.log
grep -q "✅ Pellaro установлен и настроен." build/demo.log

begin_step "build: clang + ASan + UBSan (-O1)"
# -O1 keeps every sanitizer check and makes the simulated unit and the program,
# which the whole-workflow tests start thousands of times, several times faster
# than -O0.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DPELLARO_SANITIZE=ON -DPELLARO_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-asan -j "$jobs"

begin_step "tests: clang + ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs" --timeout 600

begin_step "clang-tidy: product code"
bash scripts/tidy.sh

begin_step "fuzz: every reader of outside input, 20 s each (clang, libFuzzer, ASan + UBSan)"
bash scripts/fuzz.sh 20

if [ -f scripts/test-windows.sh ]; then
  begin_step "Windows build under wine"
  bash scripts/test-windows.sh
fi
end_step
