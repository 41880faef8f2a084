#!/usr/bin/env bash
# Installs what is missing, builds Quarvix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/bin/quarvix "$@"
