#!/usr/bin/env bash
# Starts the real program on a private Xvfb display, waits for its main window and saves a
# PNG of it (the README's pictures). Usage:
#   scripts/screenshot.sh [program] [output.png]
#   scripts/screenshot.sh --demo [demo-program] [output.png]
#   scripts/screenshot.sh --unreachable [demo-program] [output.png]
# The first form shows the window at start; defaults: the dev build's sorvane,
# docs/main_window.png. With --demo the program is the demo build pointed at the bundled
# sample service: the script presses 手动获取播报 and takes the picture while the broadcast
# is reading the list, once a few topics' lead texts are in it; defaults: the dev build's
# sorvane_demo, docs/demo_broadcast.png. With --unreachable the demo build is pointed at a
# loopback port nobody listens on, and the picture shows the empty list's reason line after
# a press; default docs/demo_unreachable.png. Sound goes to SDL's silent device. Needs xvfb,
# xdotool, x11-utils, imagemagick and python3 (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

demo=0
unreachable=0
if [[ ${1:-} == --demo ]]; then
  demo=1
  shift
elif [[ ${1:-} == --unreachable ]]; then
  unreachable=1
  shift
fi
if [[ $demo -eq 1 ]]; then
  name=sorvane_demo
  default_output=docs/demo_broadcast.png
elif [[ $unreachable -eq 1 ]]; then
  name=sorvane_demo
  default_output=docs/demo_unreachable.png
else
  name=sorvane
  default_output=docs/main_window.png
fi

program=${1:-}
if [[ -z $program ]]; then
  for candidate in build/dev/app/$name build/release/app/$name; do
    [[ -x $candidate ]] && { program=$candidate; break; }
  done
fi
[[ -n $program && -x $program ]] || { echo "screenshot: build $name first (make test)" >&2; exit 1; }
output=${2:-$default_output}
mkdir -p "$(dirname "$output")"

# 按钮_手动获取 in the main window's client area: its middle.
fetch_x=$((301 + 91 / 2))
fetch_y=$((456 + 24 / 2))
# With --demo: the ranking requests with the visitor pass between them (four requests in
# all) and this many topic requests are made before the picture (each topic's page is asked
# for while the sentence before it is spoken, so the last one asked for is the row after the
# one being read, which shows selected).
topics_read=4
before_topics=4

work=$(mktemp -d)
xvfb_pid=
service_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Never the user's kept visitor pass: the sample service's passes are good only with it.
export XDG_STATE_HOME="$work/state"

# The server picks a display nobody uses and names it once it accepts clients.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  display=$(head -n 1 "$work/display" 2>/dev/null || true)
  [[ -n $display ]] && break
  sleep 0.1
done
[[ -n $display ]] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

arguments=()
if [[ $demo -eq 1 ]]; then
  started=$(scripts/start_sample_service.sh --log "$work/requests") ||
    { echo "screenshot: the sample service did not start" >&2; exit 1; }
  eval "$started"
  arguments=("http://127.0.0.1:$port" "http://127.0.0.1:$visitor_port")
elif [[ $unreachable -eq 1 ]]; then
  # A port taken from the system and let go at once: nothing listens on it.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  arguments=("http://127.0.0.1:$port")
fi

QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$program" "${arguments[@]}" >/dev/null 2>&1 &
program_pid=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Sorvane - KELBRA v1\.0$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "screenshot: the main window did not appear" >&2; exit 1; }
sleep 1  # let the first paint finish

if [[ $demo -eq 1 ]]; then
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + fetch_x)) $((Y + fetch_y)) click 1
  # Park the pointer outside the window, so that no button shows as hovered.
  xdotool mousemove --sync 0 0
  requests=0
  for _ in $(seq 1200); do
    requests=$(wc -l <"$work/requests" 2>/dev/null || echo 0)
    [[ $requests -ge $((before_topics + topics_read)) ]] && break
    sleep 0.1
  done
  [[ $requests -ge $((before_topics + topics_read)) ]] || { echo "screenshot: the broadcast did not get going" >&2; exit 1; }
  sleep 0.5  # the last lead text fetched goes into its row
elif [[ $unreachable -eq 1 ]]; then
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove --sync $((X + fetch_x)) $((Y + fetch_y)) click 1
  xdotool mousemove --sync 0 0
  sleep 2  # the refused request fails at once; the reason line is painted
fi

import -window "$window" "$output"
echo "screenshot: wrote $output"
