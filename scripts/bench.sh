#!/usr/bin/env bash
# Builds the release benchmarks, runs every one of them, and prints one table of every
# figure with the comparison it was measured against in the same run and the ratio.
# The table is printed whatever happens to a single benchmark; the script then exits
# non-zero and names the benchmarks that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
# Longest a single benchmark executable may run, in seconds.
limit=${BENCH_TIMEOUT:-600}
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

cmake --preset bench >/dev/null
# Only the benchmark executables and what they need; the tests of the tree are not built.
targets=$(cmake --build build/bench --target help | awk '$2 ~ /^bench_/ {print $2}' | sort)
if [[ -z $targets ]]; then
  echo "bench: no benchmark targets configured" >&2
  exit 1
fi
build_log=build/bench/bench-build.log
failed=()
built=()
echo "bench: building $(echo $targets) (log: $build_log)"
# shellcheck disable=SC2086
if cmake --build build/bench -j "$jobs" --target $targets >"$build_log" 2>&1; then
  built=($targets)
else
  # One broken benchmark must not keep the others from running: build each on its own.
  for target in $targets; do
    if cmake --build build/bench -j "$jobs" --target "$target" >>"$build_log" 2>&1; then
      built+=("$target")
    else
      echo "bench: $target does not build" >&2
      failed+=("$target (does not build)")
    fi
  done
  grep -m 20 -E 'error|Error [0-9]' "$build_log" >&2 || true
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for target in "${built[@]}"; do
  exe=$(find build/bench/bench -type f -executable -name "$target" | head -n 1)
  if [[ -z $exe ]]; then
    failed+=("$target (not built)")
    continue
  fi
  echo "== $target"
  set +e
  timeout --kill-after=10 "$limit" "$exe" --benchmark_min_time=0.2 --benchmark_color=false 2>&1 | tee -a "$out" |
    grep -v '^REPORT'
  rc=${PIPESTATUS[0]}
  set -e
  if [[ $rc -ne 0 ]]; then
    [[ $rc -eq 124 || $rc -eq 137 ]] && why="timed out after ${limit} s" || why="exit code $rc"
    echo "$target failed: $why" >&2
    failed+=("$target ($why)")
  fi
done

echo
echo "Benchmark report (every row measured in this run)"
python3 - "$out" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t")[1:] for line in open(sys.argv[1], encoding="utf-8", errors="replace")
        if line.startswith("REPORT\t")]
head = ["figure", "value", "compared with", "its value", "ratio", "goal"]
rows = [(r + [""] * len(head))[:len(head)] for r in rows]
widths = [max([len(h)] + [len(r[i]) for r in rows]) for i, h in enumerate(head)]
line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY

if [[ ${#failed[@]} -gt 0 ]]; then
  echo
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
