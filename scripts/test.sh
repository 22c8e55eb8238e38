#!/usr/bin/env bash
# Builds everything and runs every test headless: the plain build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzz target for a bounded time. Exits non-zero on any failure.
#
# SORVANE_TEST_STAGES chooses the stages (default "asan tsan fuzz dev"); the plain build
# runs last so that ctest's summary of every test closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
stages=${SORVANE_TEST_STAGES:-asan tsan fuzz dev}
# The build output reads as stages and results, without make's directory lines.
export MAKEFLAGS="${MAKEFLAGS:-} --no-print-directory"

export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Any sanitizer report fails the test that produced it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"

build() {
  local preset=$1
  echo "== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
}

failed=0
for stage in $stages; do
  case $stage in
    dev)
      build dev
      echo "== dev: tests"
      ctest --test-dir build/dev --output-on-failure -j "$jobs" --timeout 600 || failed=1
      ;;
    asan)
      build asan
      echo "== asan: tests"
      ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 || failed=1
      ;;
    tsan)
      build tsan
      echo "== tsan: threaded tests"
      ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 -L threaded || failed=1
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
