#!/usr/bin/env bash
# Installs what is missing, builds Quarvix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
if [ -x build/bin/quarvix ]; then
  exec build/bin/quarvix "$@"
fi
echo "Quarvix's main window is not built yet. What runs today is the test suite: bash scripts/test.sh"
