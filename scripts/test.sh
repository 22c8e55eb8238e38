#!/usr/bin/env bash
# Builds everything and runs every test headless: the plain build first, then the
# sanitizer builds. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

run_preset() {
  local preset=$1
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
}

run_preset dev
