#!/usr/bin/env bash
# Starts the real program on a private Xvfb display, waits for its main window and saves a
# PNG of it (the README's screenshot). Usage:
#   scripts/screenshot.sh [program] [output.png]
# Defaults: the dev build's program, docs/main_window.png. Needs xvfb, xdotool, x11-utils and
# imagemagick (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-}
if [[ -z $program ]]; then
  for candidate in build/dev/app/sorvane build/release/app/sorvane; do
    [[ -x $candidate ]] && { program=$candidate; break; }
  done
fi
[[ -n $program && -x $program ]] || { echo "screenshot: build the program first (make test)" >&2; exit 1; }
output=${2:-docs/main_window.png}
mkdir -p "$(dirname "$output")"

# A display number nobody uses.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done

xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xdpyinfo -display ":$display" >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo -display ":$display" >/dev/null 2>&1 || { echo "screenshot: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display"
QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
program_pid=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Sorvane - KELBRA v1\.0$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "screenshot: the main window did not appear" >&2; exit 1; }

sleep 1  # let the first paint finish
import -window "$window" "$output"
echo "screenshot: wrote $output"
