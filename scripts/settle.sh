#!/usr/bin/env bash
# Long run of the echoscope's frame settlement against its model (tests/device/settle_model.h):
# generated scripts of runs and scan lines with faults on the data channel, played on the
# emulated echoscope with a fake clock. Builds build/ (as configured there) and runs
# SettleModel.GeneratedScriptsAgreeWithTheModel with the given seed and count; with `all`, every
# kind of script the generator makes, also those not yet known to agree. Not part of
# scripts/test.sh (CI runs a fixed seed and count). It ends with the number of scripts that
# disagree; QX_SETTLE_SHOW sets how many are shown (40), QX_SETTLE_ONLY=i plays script i alone,
# and QX_SETTLE_LOG=1 shows the device layer's messages while they play.
#   bash scripts/settle.sh [seed] [count] [all]
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-1}
count=${2:-5000}
cmake --build build -j3 --target test_device
export QT_QPA_PLATFORM=offscreen QX_SETTLE_SEED="$seed" QX_SETTLE_COUNT="$count"
if [ "${3:-}" = all ]; then
  export QX_SETTLE_ALL=1
fi
cd build/tests/device
../../bin/test_device --gtest_filter='SettleModel.GeneratedScriptsAgreeWithTheModel'
