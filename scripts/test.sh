#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite twice (g++ build,
# then clang with AddressSanitizer + UndefinedBehaviorSanitizer), runs the demo
# once with a scripted deployment, clang-tidy over the product code, every fuzz
# target for 20 seconds, then the Windows build under wine. Warnings are errors
# in every build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh

jobs="${PELLARO_JOBS:-2}"

echo "== build: g++ =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
cmake --build build -j "$jobs"
echo "== tests: g++ =="
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== demo: one scripted deployment against the simulated unit =="
printf '1\nq\n' | bash scripts/demo.sh | tee build/demo.log
grep -q "✅ Pellaro установлен и настроен." build/demo.log

echo "== build: clang + ASan + UBSan =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLARO_SANITIZE=ON -DPELLARO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
echo "== tests: clang + ASan + UBSan =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "== clang-tidy: product code =="
bash scripts/tidy.sh

echo "== fuzz: every reader of outside input, 20 s each (clang, libFuzzer, ASan + UBSan) =="
bash scripts/fuzz.sh 20

if [ -f scripts/test-windows.sh ]; then
  echo "== Windows build under wine =="
  bash scripts/test-windows.sh
fi
