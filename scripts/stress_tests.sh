#!/usr/bin/env bash
# Runs the tests again and again with every core busy beside them, to catch tests that pass
# or fail by timing: N rounds (the argument, default 20) of the threaded tests under
# ThreadSanitizer and of every test of the plain build. Prints each failure with its test's
# name as it happens, and a summary at the end; exits non-zero when any test failed. Not
# part of CI (it takes long); the builds are made or brought up to date first.
#
# SORVANE_STRESS_STAGES chooses the builds (default "tsan dev"); the logs of the failing
# rounds are kept under build/stress/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-20}
cores=$(nproc)
jobs=${JOBS:-$cores}
stages=${SORVANE_STRESS_STAGES:-tsan dev}
export MAKEFLAGS="${MAKEFLAGS:-} --no-print-directory"
source scripts/test_env.sh

logs=$root/build/stress
mkdir -p "$logs"
for stage in $stages; do
  echo "== $stage: build"
  cmake --preset "$stage" >/dev/null
  cmake --build "build/$stage" -j "$jobs" >/dev/null
done

# One busy process on every core this script may use, for as long as it runs (each is
# killed with the script, however it ends).
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_busy EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < cores; i++)); do
  setpriv --pdeathsig KILL bash -c 'while :; do :; done' &
  busy+=("$!")
done

declare -A failures=()
runs=0
for ((round = 1; round <= rounds; round++)); do
  for stage in $stages; do
    selection=()
    [[ $stage == tsan ]] && selection=(-L threaded)
    log=$logs/$stage-round-$round.log
    start=$SECONDS
    status=0
    ctest --test-dir "build/$stage" -j "$jobs" --timeout 900 --output-on-failure \
      "${selection[@]}" >"$log" 2>&1 || status=$?
    runs=$((runs + 1))
    failed_list=build/$stage/Testing/Temporary/LastTestsFailed.log
    if [[ $status -eq 0 ]]; then
      echo "round $round $stage: passed ($((SECONDS - start)) s)"
      rm -f "$log"
      continue
    fi
    echo "round $round $stage: FAILED ($((SECONDS - start)) s), log $log"
    if [[ -s $failed_list ]]; then
      while IFS= read -r line; do
        name=${line#*:}
        echo "  FAILED: $stage $name"
        failures["$stage $name"]=$((${failures["$stage $name"]:-0} + 1))
      done <"$failed_list"
    else
      echo "  FAILED: $stage (ctest exited with $status before naming a test)"
      failures["$stage ctest"]=$((${failures["$stage ctest"]:-0} + 1))
    fi
  done
done

echo "== summary: $rounds rounds of \"$stages\" with $cores busy processes beside them"
if [[ ${#failures[@]} -eq 0 ]]; then
  echo "no failure in $runs test runs"
  exit 0
fi
for key in "${!failures[@]}"; do
  echo "${failures[$key]} of $rounds rounds: $key"
done | sort -rn
exit 1
