#!/usr/bin/env bash
# Starts the bundled sample hot-search service on loopback and the program pointed at it,
# so that the whole broadcast can be seen and heard without internet access.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target sorvane_demo

# The switches given to the demo go to the sample service (see demo/sample_service.py --help).
started=$(scripts/start_sample_service.sh "$@") || { echo "demo: the sample service did not start" >&2; exit 1; }
eval "$started"
state=$(mktemp -d)
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$state"' EXIT
# The sample service's passes are good only with it: the demo keeps its pass in its own
# folder, never in place of the one the real service gave.
export XDG_STATE_HOME="$state"
echo "demo: sample service on http://127.0.0.1:$port, its visitor system on http://127.0.0.1:$visitor_port;"
echo "demo: press 手动获取播报 in the window"
./build/release/app/sorvane_demo "http://127.0.0.1:$port" "http://127.0.0.1:$visitor_port"
