#!/usr/bin/env bash
# Times the CI run as a small shared machine gives it: .ci/run on a clean clone of HEAD, pinned
# to two cores (SORVANE_CI_CORES, default "0,1") with one busy process pinned beside it. Every
# line of the output is stamped with the minutes and seconds since the start; the total and
# the run's exit status close it. Not part of CI. Work on the machine's other cores slows
# these two as well (they share caches and memory, and on a virtual machine the host's
# cores), so run it on a machine otherwise left to itself.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${SORVANE_CI_CORES:-0,1}
work=$(mktemp -d)
busy=
finish() {
  [[ -n $busy ]] && kill "$busy" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
git clone -q . "$work/tree"
taskset -c "$cores" setpriv --pdeathsig KILL bash -c 'while :; do :; done' &
busy=$!

start=$SECONDS
stamp() {
  local line elapsed
  while IFS= read -r line; do
    elapsed=$((SECONDS - start))
    printf '%3d:%02d %s\n' $((elapsed / 60)) $((elapsed % 60)) "$line"
  done
}
set +e
taskset -c "$cores" bash "$work/tree/.ci/run" 2>&1 | stamp
status=${PIPESTATUS[0]}
set -e
elapsed=$((SECONDS - start))
echo "ci_two_cores: exit status $status after $((elapsed / 60)) min $((elapsed % 60)) s on cores $cores"
exit "$status"
