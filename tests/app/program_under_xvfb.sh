#!/usr/bin/env bash
# Smoke test of the shipped program on a private Xvfb display: its main window appears with
# its title and client size, and asking it to close (as a window manager's close button
# does) ends the process with exit code 0. Usage: program_under_xvfb.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

xvfb_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true  # leave no server behind
  [[ -n ${home:-} ]] && rm -rf "$home"
  return 0
}
trap cleanup EXIT
fail() { echo "program_under_xvfb: $*" >&2; exit 1; }
# What this script starts is killed when it ends, however it ends.
die_with_script=(setpriv --pdeathsig KILL)

# The server picks a free display itself, under its lock, so that tests running at the same
# time never share one, and names it once it accepts clients.
display_file=$(mktemp)
"${die_with_script[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 100); do
  if [[ $(wc -l <"$display_file") -ge 1 ]]; then  # the whole line has been written
    display=$(head -n 1 "$display_file")
    break
  fi
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
rm -f "$display_file"
[[ $display =~ ^[0-9]+$ ]] || fail "Xvfb did not start"
export DISPLAY=":$display"

# Folders of this run alone, so that nothing another test kept reaches the program.
home=$(mktemp -d)
XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data \
  QT_QPA_PLATFORM=xcb "${die_with_script[@]}" "$program" &
program_pid=$!

window=
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Sorvane - KELBRA v1\.0$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before showing its window"
  sleep 0.1
done
[[ -n $window ]] || fail "the main window did not appear"

geometry=$(xdotool getwindowgeometry "$window")
grep -q 'Geometry: 542x490' <<<"$geometry" || fail "unexpected geometry: $geometry"

python3 "$here/close_window.py" "$window"
status=0
for _ in $(seq 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after its window was closed"
wait "$program_pid" || status=$?
program_pid=
[[ $status -eq 0 ]] || fail "exit code $status"
echo "program_under_xvfb: closed with exit code 0"
