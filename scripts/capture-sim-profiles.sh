#!/usr/bin/env bash
# Writes tests/captures/androidN.json: a probe's capture of the simulated unit
# with each release profile, made by the built program (build/deploy/install)
# through a private adb server. Run after a build when the probe's commands or
# the simulator's answers change:
#
#     bash scripts/capture-sim-profiles.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  adb kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export ANDROID_ADB_SERVER_PORT=$((20000 + RANDOM % 20000))
export PELLARO_FIXED_PAUSE_MS=0
adb start-server >/dev/null 2>&1
for release in 9 10 11 12; do
  state="$work/unit-$release"
  mkdir -p "$state"
  "$build/sim/headunit-sim" serve --port 0 --state "$state" --profile "sim/profiles/android$release.json" \
    >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/sim.log" && break; sleep 0.1; done
  address=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/sim.log" | head -1)
  adb connect "$address" >/dev/null
  for _ in $(seq 100); do adb devices | grep -q "^$address[[:space:]]device" && break; sleep 0.1; done
  "$build/deploy/install" --probe --no-pause --serial "$address" --capture "tests/captures/android$release.json" \
    >"$work/probe.log" 2>&1 || { cat "$work/probe.log"; exit 1; }
  adb disconnect "$address" >/dev/null
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
done
echo "captures written: tests/captures/android{9,10,11,12}.json"
