#!/usr/bin/env bash
# Builds the fuzz targets with clang, then runs them in two steps. Each step's result is the
# same on every run of the same code:
# - the replay: every committed seed input and every kept finding (fuzz/regressions/), once
#   each; a known input that fails, fails the stage whatever the search below does;
# - the search: each target from its committed corpus with a fixed seed and a fixed number
#   of runs (about 30 seconds of one core each; fuzz/search_runs.txt), so a finding is
#   found on every run or on none, never by the luck of a random seed or a busy machine.
#   Targets run as many at a time as there are cores.
# Any crash, hang or sanitizer report fails; a new finding is printed in hex, to be kept
# under fuzz/regressions/ once fixed.
#
# SORVANE_FUZZ_SEARCH_SCALE multiplies every target's runs (default 1; 0 skips the search).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
scale=${SORVANE_FUZZ_SEARCH_SCALE:-1}
seed=1

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSORVANE_SANITIZE=fuzzer -DSORVANE_FUZZ=ON -DSORVANE_TESTS=OFF -DSORVANE_WERROR=ON \
  -DSORVANE_SKIP="app" >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Generous limits, far above what any input takes even on a loaded machine: an input is
# reported as a hang only when it really hangs.
limits=(-timeout=120 -rss_limit_mb=2048)

targets=()
for target in build/fuzz/fuzz/fuzz_*; do
  [[ -x $target ]] && targets+=("$target")
done

status=0
echo "== fuzz: replay of the seed inputs and kept findings"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  inputs=()
  for dir in "fuzz/corpus/${name#fuzz_}" "fuzz/regressions/${name#fuzz_}"; do
    [[ -d $dir ]] || continue
    while IFS= read -r -d '' file; do inputs+=("$file"); done \
      < <(find "$dir" -type f ! -name '.*' -print0 | sort -z)
  done
  [[ ${#inputs[@]} -gt 0 ]] || continue
  log=$(mktemp)
  # Files given by name are each run once, in order.
  if "$target" "${limits[@]}" "${inputs[@]}" >"$log" 2>&1; then
    echo "$name: ${#inputs[@]} inputs pass"
  else
    echo "$name: a committed input FAILS"
    grep -E "^Running: " "$log" | tail -n 1
    tail -n 40 "$log"
    status=1
  fi
  rm -f "$log"
done

# One target's search, in its own folder; the log is printed once it has ended.
search() {
  local target=$1 work=$2 runs=$3
  local name
  name=$(basename "$target")
  local seeds=fuzz/corpus/${name#fuzz_}
  mkdir -p "$work/corpus"
  [[ -d $seeds ]] && cp -r "$seeds"/. "$work/corpus"/
  if "$target" "${limits[@]}" -seed="$seed" -runs="$runs" -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    echo "$name: $runs runs from seed $seed, no finding" >"$work/result"
  else
    {
      echo "$name: FINDING within $runs runs from seed $seed"
      tail -n 40 "$work/log"
      for finding in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
        [[ -e $finding ]] || continue
        echo "$name: input $(basename "$finding"):"
        od -An -tx1 -v "$finding" | head -n 64
      done
    } >"$work/result"
    return 1
  fi
}

if [[ $scale != 0 ]]; then
  echo "== fuzz: search, $jobs at a time"
  declare -A runs_of=()
  while read -r name runs; do
    [[ -z $name || $name == \#* ]] && continue
    runs_of[$name]=$runs
  done <fuzz/search_runs.txt
  work=$(mktemp -d)
  running=0
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    runs=$(( ${runs_of[$name]:-${runs_of[default]}} * scale ))
    if [[ $running -ge $jobs ]]; then
      wait -n || status=1
      running=$((running - 1))
    fi
    search "$target" "$work/$name" "$runs" &
    running=$((running + 1))
  done
  while [[ $running -gt 0 ]]; do
    wait -n || status=1
    running=$((running - 1))
  done
  for target in "${targets[@]}"; do
    cat "$work/$(basename "$target")/result"
  done
  rm -rf "$work"
fi
exit $status
