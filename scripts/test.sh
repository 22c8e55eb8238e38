#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test headless: the plain build,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# tests under ThreadSanitizer, and each fuzz target for a bounded number of runs. Exits
# non-zero on any failure.
#
# SORVANE_TEST_STAGES chooses the stages (default "format asan tsan fuzz dev"); the plain
# build runs last so that ctest's summary of every test closes the output. Every test has a
# time limit of its own (tests/test_timeouts.cmake); ctest's --timeout below only covers a
# test that was somehow given none.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
# Tests run twice as many at a time as there are cores: most of them spend their time waiting
# (on a loopback service, a timer, audio played in real time), and one per core leaves the
# cores idle for most of a stage.
test_jobs=${TEST_JOBS:-$((2 * jobs))}
stages=${SORVANE_TEST_STAGES:-format asan tsan fuzz dev}
# The build output reads as stages and results, without make's directory lines.
export MAKEFLAGS="${MAKEFLAGS:-} --no-print-directory"

source scripts/test_env.sh

# build PRESET [TARGET...]: configures and builds the preset's tree (everything, or the targets).
build() {
  local preset=$1
  shift
  local targets=()
  [[ $# -gt 0 ]] && targets=(--target "$@")
  echo "== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" "${targets[@]}"
}

failed=0
for stage in $stages; do
  case $stage in
    format)
      echo "== format"
      # Every tracked source as clang-format-14 lays it out under .clang-format.
      if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format-14 --dry-run --Werror; then
        echo "Some files are not formatted: run make format." >&2
        failed=1
      fi
      ;;
    dev)
      build dev
      echo "== dev: tests"
      ctest --test-dir build/dev --output-on-failure -j "$test_jobs" --timeout 900 || failed=1
      ;;
    asan)
      build asan
      echo "== asan: tests"
      ctest --test-dir build/asan --output-on-failure -j "$test_jobs" --timeout 900 || failed=1
      ;;
    tsan)
      # Only the programs of the threaded tests: the others never run under this sanitizer.
      build tsan threaded_tests
      echo "== tsan: threaded tests"
      ctest --test-dir build/tsan --output-on-failure -j "$test_jobs" --timeout 900 -L threaded || failed=1
      ;;
    fuzz)
      if [[ -x scripts/fuzz.sh ]]; then
        echo "== fuzz"
        bash scripts/fuzz.sh || failed=1
      fi
      ;;
    *) echo "unknown stage $stage" >&2; exit 2 ;;
  esac
done

if [[ $failed -ne 0 ]]; then
  echo "Some tests failed." >&2
  exit 1
fi
