#!/usr/bin/env bash
# Installs what is missing, then, stopping at the first failure:
# 0. checks that every source file follows .clang-format (seconds);
# 1. builds everything (program, math library, tools, tests, benchmarks) with warnings as errors
#    and runs every test, then each test program once more as a whole in one process (a test that
#    depends on what another left behind fails there, not hidden by one process per test);
# 2. builds every test program (the whole program's runs included) with AddressSanitizer and
#    UndefinedBehaviorSanitizer (build-asan/) and runs them;
# 3. builds the fuzz targets (build-fuzz/, clang) and runs each over its seeds and regression
#    inputs, then a fixed number of mutations with a fixed seed (scripts/fuzz.sh; a few minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

# Runs every test program of a build once, whole, in one process, from its test folder.
whole_programs() {
  local bin
  for bin in "$PWD/$1"/bin/test_*; do
    local name=${bin##*/} layer run=()
    layer=${name#test_}
    # The USB bus tests run under the wrapper that emulates the bus, as CTest starts them.
    if [ "$name" = test_usbbus ]; then layer=usb; run=(umockdev-wrapper); fi
    echo "-- ${name} as one process"
    (cd "$1/tests/$layer" && QT_QPA_PLATFORM=offscreen "${run[@]}" "$bin" --gtest_brief=1)
  done
}

echo "== format check"
# The code follows .clang-format; a file that does not is named and fails the run.
git ls-files -z '*.cpp' '*.h' '*.inc' | xargs -0 clang-format --dry-run --Werror

echo "== build and tests (at ${SECONDS} s)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_WERROR=ON -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
echo "== each test program as one process (at ${SECONDS} s)"
whole_programs build

echo "== sanitizer build and tests (at ${SECONDS} s)"
# (Without warnings as errors: g++ warns falsely about instrumented code, see CMakeLists.txt.)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF \
  "-DQX_TEST_LAYERS=platform;library;device;app;scanmodes;mathlib"
cmake --build build-asan -j "$jobs" --target test_platform test_library test_device test_app test_scanmodes test_mathlib
# No allocation above 2 GiB: a size taken from a file unchecked shows up as a failure.
ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=2048 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

echo "== fuzzing (at ${SECONDS} s)"
bash scripts/fuzz.sh
echo "== all passed in ${SECONDS} s"
