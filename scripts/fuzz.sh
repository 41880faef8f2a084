#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang-14, libFuzzer with ASan and UBSan) and runs each
# for a bounded time over a copy of its seeds, so that a run never writes into the tree.
#
#   bash scripts/fuzz.sh                 every target; 5 minutes in all, at most 60 s each
#   bash scripts/fuzz.sh 3600 ini        one target (fuzz/ini.cpp) for an hour
#   bash scripts/fuzz.sh mat qarr        two targets, sharing the 5 minutes
#
# A crash, a hang (an input that takes more than 10 s) or a memory blow-up stops the script
# with the input saved under build-fuzz/artifacts/<target>/; replay it with
# build-fuzz/bin/fuzz_<target> <file>.
#
# The mutations follow FUZZ_SEED (default 1), so that a run is repeatable: the test run
# explores the same inputs every time, and a longer run with the same seed covers them.
# FUZZ_SEED=0 takes a new random seed for every target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_FUZZ=ON >/dev/null
cmake --build build-fuzz --target qx_fuzz -j "$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi
if [ -z "$seconds" ]; then
  seconds=$((300 / ${#targets[@]}))
  [ "$seconds" -gt 60 ] && seconds=60
fi

# A smaller quarantine than ASan's default keeps a long run's memory flat.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

corpus_root=$(mktemp -d)
trap 'rm -rf "$corpus_root"' EXIT
for t in "${targets[@]}"; do
  exe=build-fuzz/bin/fuzz_$t
  [ -x "$exe" ] || { echo "no fuzz target $t (fuzz/$t.cpp)" >&2; exit 1; }
  corpus=$corpus_root/$t
  mkdir -p "$corpus"
  if [ -d "tests/fixtures/fuzz/$t" ]; then
    cp -R "tests/fixtures/fuzz/$t/." "$corpus/"
  fi
  artifacts=build-fuzz/artifacts/$t
  mkdir -p "$artifacts"
  opts=(-seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [ -f "fuzz/dict/$t.dict" ] && opts+=(-dict="fuzz/dict/$t.dict")
  echo "== fuzz_$t: $seconds s"
  if ! "$exe" "${opts[@]}" "$corpus" >"$corpus_root/$t.log" 2>&1; then
    tail -n 60 "$corpus_root/$t.log" >&2
    echo "fuzz_$t failed; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$corpus_root/$t.log" || true
done
