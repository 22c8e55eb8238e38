#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over its committed
# seed corpus, then replays every kept finding. Any crash, hang or sanitizer report fails.
#
# SORVANE_FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
seconds=${SORVANE_FUZZ_SECONDS:-30}

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSORVANE_SANITIZE=fuzzer -DSORVANE_FUZZ=ON -DSORVANE_TESTS=OFF -DSORVANE_WERROR=ON \
  -DSORVANE_SKIP="app" >/dev/null
cmake --build build/fuzz -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for target in build/fuzz/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  seeds=fuzz/corpus/${name#fuzz_}
  work=$(mktemp -d)
  [[ -d $seeds ]] && cp -r "$seeds"/. "$work"/
  # Kept findings first: each must now pass.
  regressions=fuzz/regressions/${name#fuzz_}
  if [[ -d $regressions ]] && compgen -G "$regressions/*" >/dev/null; then
    "$target" "$regressions"/* >/dev/null 2>&1 || { echo "$name: a kept finding fails again"; status=1; }
  fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work" >"$work/log" 2>&1; then
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/log")
    echo "$name: ${seconds}s, ${execs:-?} executions, no finding"
  else
    echo "$name: FINDING"; tail -n 40 "$work/log"
    # The input itself, in hex, so that it can be kept under fuzz/regressions/ once fixed.
    for finding in "$work"/crash-* "$work"/timeout-* "$work"/oom-*; do
      [[ -e $finding ]] || continue
      echo "$name: input $(basename "$finding"):"
      od -An -tx1 -v "$finding" | head -n 64
    done
    status=1
  fi
  rm -rf "$work"
done
exit $status
