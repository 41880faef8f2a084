#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure:
# 1. builds everything (program, math library, tools, tests, benchmarks) and runs every test;
# 2. builds every test program (the whole program's runs included) with AddressSanitizer and
#    UndefinedBehaviorSanitizer (build-asan/) and runs them;
# 3. builds the fuzz targets (build-fuzz/, clang) and runs each over its seeds and regression
#    inputs, then a fixed number of mutations with a fixed seed (scripts/fuzz.sh; a few minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build and tests (at ${SECONDS} s)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF \
  "-DQX_TEST_LAYERS=platform;library;device;app;scanmodes;mathlib"
cmake --build build-asan -j "$jobs" --target test_platform test_library test_device test_app test_scanmodes test_mathlib
# No allocation above 2 GiB: a size taken from a file unchecked shows up as a failure.
ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=2048 \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== fuzzing (at ${SECONDS} s)"
bash scripts/fuzz.sh
echo "== all passed in ${SECONDS} s"
