#!/usr/bin/env bash
# Runs a command under an Xvfb of its own and ends the server afterwards; the
# command's exit status is the script's.
#
# The server picks a free display number itself and writes it to fd 3 once it
# takes connections (-displayfd). Picking one beforehand, as xvfb-run -a does,
# races with any other run starting at the same moment: both choose the same
# number, one server fails, and that run's clients find no display.
#
# -noreset: by default the server resets when its last client disconnects and
# drops a client that is connecting at that moment ("cannot open display");
# between two tests that happens often enough to fail one now and then.
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
number_file=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$number_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -f "$number_file"' EXIT
for _ in $(seq 100); do
  [[ $(cat "$number_file") == *$'\n'* ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
number=$(tr -d '\n' <"$number_file")
[[ -n $number ]] || { echo "Xvfb gave no display number" >&2; exit 1; }
unset WAYLAND_DISPLAY
status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
