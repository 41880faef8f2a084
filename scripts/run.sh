#!/usr/bin/env bash
# Installs what is missing, builds Quarvix and starts it.
# It shares build/ with the test command and the README's commands: it configures the same
# options (tests and benchmarks stay on in the cache) and builds only what the program needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON -DQX_BUILD_BENCH=ON
cmake --build build -j "$(nproc)" --target quarvix ZozazeMath qx_simdata
exec build/bin/quarvix "$@"
