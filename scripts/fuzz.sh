#!/usr/bin/env bash
# Fuzzes every reader of outside input (the libFuzzer targets of fuzz/).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#   bash scripts/fuzz.sh build            builds the targets and runs none
#
# Builds the targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (PELLARO_FUZZ_BUILD to change it),
# then runs each target (all of them, or the ones named: zip_reader,
# tool_manifest, output_metadata, badging, device_list, package_list,
# package_dump, provider_owner, appops, settings_answer, start_check,
# utf8_text, command_frames) for SECONDS seconds, 600 when not given; the test command runs
# 20 seconds each. Every target starts from its seeds in fuzz/corpus/NAME (read
# only) and the inputs it found before in build-fuzz/fuzz-corpus/NAME.
# A crash, a sanitizer report, a leak or an input that takes more than 25
# seconds fails the run: the input is written to build-fuzz/fuzz-crashes/ and
# the script exits 1 after the other targets ran. One target a core runs at
# once (scripts/cores.sh; PELLARO_JOBS to change it), each on its own core; the
# build uses as many jobs. Copy such an input into
# fuzz/corpus/NAME/ with the fix, so every later run (and the replay tests of
# the ordinary builds) reads it again. The last lines print each target's
# executions and coverage (libFuzzer's "cov:"), also kept in
# build-fuzz/fuzz-summary.txt; each run's log is build-fuzz/fuzz-logs/NAME.log.
# The build is a unity build (each target's sources as one unit);
# PELLARO_UNITY=OFF builds file by file. A PELLARO_FUZZ_BUILD that is already
# configured with PELLARO_FUZZ (the test command's sanitizer build, whose
# libraries carry the fuzzers' coverage counters) is used as it is: only its
# fuzz targets are built.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-600}"
shift || true
build="${PELLARO_FUZZ_BUILD:-build-fuzz}"
source scripts/cores.sh
jobs=$(pellaro_jobs)

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=(zip_reader tool_manifest output_metadata badging device_list package_list
           package_dump provider_owner appops settings_answer start_check utf8_text command_frames)
fi

if [ -z "${PELLARO_FUZZ_BUILD:-}" ] || ! grep -qx "PELLARO_FUZZ:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DPELLARO_FUZZ=ON -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF \
    -DCMAKE_UNITY_BUILD="${PELLARO_UNITY:-ON}" -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 >/dev/null
fi
cmake --build "$build" -j "$jobs" --target pellaro_fuzz
[ "$seconds" != build ] || exit 0

mkdir -p "$build/fuzz-logs" "$build/fuzz-crashes" "$build/fuzz-status"
summary="$build/fuzz-summary.txt"
: > "$summary"
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ] || [ ! -d "fuzz/corpus/$name" ]; then
    echo "no fuzz target named $name" >&2
    exit 2
  fi
done

# Runs one target for the given time; its exit status goes to fuzz-status/NAME.
fuzz_one() {
  local name=$1 status=0
  local work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-crashes/$name-" "$work" "fuzz/corpus/$name" \
    >"$build/fuzz-logs/$name.log" 2>&1 </dev/null || status=$?
  echo "$status" >"$build/fuzz-status/$name"
}

# Each target is one process on one core: one a core (or PELLARO_JOBS) run at
# once, every one for its full time.
echo "-- ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  rm -f "$build/fuzz-status/$name"
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=()
for name in "${targets[@]}"; do
  log="$build/fuzz-logs/$name.log"
  status=$(cat "$build/fuzz-status/$name" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "!! $name failed (status $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
  fi
  printf '%-16s %4s s  runs %-10s cov %-6s %s\n' "$name" "$seconds" "${runs:-?}" "${cov:-?}" \
    "$([ "$status" -eq 0 ] && echo ok || echo FAILED)" | tee -a "$summary"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz-crashes/)" >&2
  exit 1
fi
