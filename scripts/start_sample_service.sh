#!/usr/bin/env bash
# Starts the bundled sample hot-search service (demo/sample_service.py) on loopback ports,
# waits until it listens and prints, as shell assignments, what its callers need:
#   service_pid=N   the service, left running: the caller ends it
#   port=N          the hot-search service
#   visitor_port=N  its visitor system (empty with --plain, which has none)
# Usage: scripts/start_sample_service.sh [sample_service.py options other than --port]
# A shell takes them with started=$(scripts/start_sample_service.sh ...) && eval "$started".
# Exits 1, with the service ended, when it does not listen within ten seconds.
set -euo pipefail
service="$(cd "$(dirname "$0")/.." && pwd)/demo/sample_service.py"

lines=2
for option in "$@"; do
  [[ $option == --plain ]] && lines=1
done

# The service's first lines name its ports; the file is gone once read, the service keeps
# writing its standard output into nothing.
ready=$(mktemp)
trap 'rm -f "$ready"' EXIT
python3 "$service" --port 0 "$@" >"$ready" </dev/null &
pid=$!
for _ in $(seq 100); do
  [[ $(wc -l <"$ready") -ge $lines ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
port=$(awk '$1 == "port" {print $2}' "$ready")
visitor_port=$(awk '$1 == "visitor_port" {print $2}' "$ready")
if [[ -z $port || ($lines -eq 2 && -z $visitor_port) ]]; then
  kill "$pid" 2>/dev/null || true
  echo "start_sample_service: the sample service did not start" >&2
  exit 1
fi
echo "service_pid=$pid"
echo "port=$port"
echo "visitor_port=$visitor_port"
