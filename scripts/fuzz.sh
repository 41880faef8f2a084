#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/, clang-14, libFuzzer with ASan and UBSan) and runs them
# over a copy of their seeds and regression inputs, so that a run never writes into the tree.
#
#   bash scripts/fuzz.sh              every target, a fixed number of mutations each (the test run)
#   bash scripts/fuzz.sh ini mat      some targets, the same way
#   bash scripts/fuzz.sh 3600 ini     by hand: one target for an hour, a new random seed
#   FUZZ_SEED=7 bash scripts/fuzz.sh 600 xyz    by hand, with a seed of your choice
#
# Fixed count (the test run): each target first runs every seed (tests/fixtures/fuzz/<target>/)
# and every regression input (tests/fixtures/regress/<target>/), then a fixed number of mutations
# with seed 1. Whatever would make two runs differ is held still: the scratch files have fixed
# paths, Qt's hash seed is 0, addresses are not randomised (where the system allows it), and
# comparison operands seen at run time (clocks, addresses) are not fed back into the mutations.
# The same commit then explores the same inputs on every machine, however fast.
#
# By time: open-ended, for people. A crash, a hang (an input that takes more than the time-out)
# or a memory blow-up stops the script with the input saved under build-fuzz/artifacts/<target>/;
# replay it with build-fuzz/bin/fuzz_<target> <file>, and keep it as a regression input in
# tests/fixtures/regress/<target>/ once the fault is fixed.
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

# Mutations per target in the test run: about 40 s each on one core of a 2-core machine.
runs_for() {
  case $1 in
    xmlser) echo 6000 ;;
    diasetup | settings) echo 3000 ;;
    xyz) echo 5000 ;;
    *) echo 50000 ;;
  esac
}

# A smaller quarantine than ASan's default keeps a long run's memory flat.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
# Leaks inside system libraries are theirs (see the file); any other leak fails the run.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export QT_HASH_SEED=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fixed=()
if [ -z "$seconds" ]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed=(setarch "$(uname -m)" -R)
  else
    echo "note: this system does not allow turning address randomisation off" >&2
  fi
fi

# One target; its report goes to $work/<target>.out, its log to $work/<target>.log.
fuzz_one() {
  local t=$1 exe=build-fuzz/bin/fuzz_$1
  local corpus=$work/$t/corpus artifacts=build-fuzz/artifacts/$t
  mkdir -p "$corpus" "$work/$t/scratch" "$artifacts"
  for d in "tests/fixtures/fuzz/$t" "tests/fixtures/regress/$t"; do
    if [ -d "$d" ]; then
      cp -R "$d/." "$corpus/"
    fi
  done
  local opts=(-rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/") run
  [ -f "fuzz/dict/$t.dict" ] && opts+=(-dict="fuzz/dict/$t.dict")
  if [ -n "$seconds" ]; then
    local seed=${FUZZ_SEED:-0}
    opts+=(-seed="$seed" -max_total_time="$seconds" -timeout=10)
    echo "== fuzz_$t: $seconds s, seed $seed (0: random)"
    run=("$exe")
  else
    local n
    n=$(runs_for "$t")
    opts+=(-seed=1 -runs="$n" -use_cmp=0 -timeout=120)
    echo "== fuzz_$t: seeds, regression inputs, then $n runs with seed 1"
    run=("${fixed[@]}" env "QXFUZZ_SCRATCH=$work/$t/scratch" "$exe")
  fi
  if ! "${run[@]}" "${opts[@]}" "$corpus" >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log"
    echo "fuzz_$t failed; the input is in $artifacts/"
    return 1
  fi
  # What the run explored; speeds and memory vary with the machine and are left out.
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units|^stat::new_units_added' "$work/$t.log" |
    sed -E 's/ exec\/s: [0-9]+//; s/ rss: [0-9]+Mb//' || true
}

for t in "${targets[@]}"; do
  [ -x "build-fuzz/bin/fuzz_$t" ] || { echo "no fuzz target $t (fuzz/$t.cpp)" >&2; exit 1; }
done
# The targets run side by side, one per core; their reports follow in the targets' order.
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$t" >"$work/$t.out" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    cat "$work/${targets[$i]}.out"
  else
    cat "$work/${targets[$i]}.out" >&2
    failed=1
  fi
done
exit $failed
