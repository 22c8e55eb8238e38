#!/usr/bin/env bash
# Builds the release benchmarks, runs every one of them, and prints one table of every
# figure with the comparison it was measured against in the same run and the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

cmake --preset bench >/dev/null
cmake --build build/bench -j "$jobs"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
for exe in $(find build/bench/bench -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$exe")"
  if ! "$exe" --benchmark_min_time=0.2 2>&1 | tee -a "$out" | grep -v '^REPORT'; then
    echo "$(basename "$exe") failed" >&2
    status=1
  fi
done

echo
echo "Benchmark report (every row measured in this run)"
python3 - "$out" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t")[1:] for line in open(sys.argv[1], encoding="utf-8", errors="replace")
        if line.startswith("REPORT\t")]
head = ["figure", "value", "compared with", "its value", "ratio", "goal"]
widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h) for i, h in enumerate(head)]
line = lambda cells: "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r + [""] * (len(head) - len(r))))
PY
exit $status
