#!/usr/bin/env bash
# ThreadSanitizer soak of the threads behind the FTDI layer (the libftdi1 backend's reader and
# the program's calls, the emulated USB bus): builds build-tsan/ and runs the FTDI tests of the
# platform layer, the device layer's fault matrices and frame tests, and the USB bus tests (under
# umockdev-wrapper), each `repeats` times (default 1). Fails on the first test failure and on
# any data race reported. Not part of scripts/test.sh (the instrumented runs take minutes).
#   bash scripts/tsan.sh [repeats]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
repeats=${1:-1}
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE_THREAD=ON -DQX_BUILD_BENCH=OFF \
  "-DQX_TEST_LAYERS=platform;device;usb"
cmake --build build-tsan -j "$jobs" --target test_platform test_device test_usbbus

# Qt, GLib, libusb and umockdev's preload library are not instrumented: the sanitizer sees
# neither their locks nor their atomics, so what their own calls touch is left to them. A report
# makes the program end with code 66.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=0 exitcode=66"
export QT_QPA_PLATFORM=offscreen
run() { (cd "build-tsan/tests/$1" && shift && "$@" --gtest_brief=1 --gtest_repeat="$repeats"); }
echo "== FTDI layer"
run platform ../../bin/test_platform --gtest_filter='FtdiBackend.*:LibFtdiBackend.*:RxPump.*'
echo "== fault matrices and frames"
run device ../../bin/test_device --gtest_filter='*Matrix*:*Fault*:FrameTest.*:TreboTest.*'
echo "== USB bus"
run usb umockdev-wrapper ../../bin/test_usbbus
echo "== no data race reported"
