#!/usr/bin/env bash
# Runs a command on an X server of its own and ends the server (and whatever
# else it started) afterwards; the command's exit status is the script's. Every
# test runner and benchmark gets its display here.
#
#   with-xvfb.sh [--wm] [--session] COMMAND [ARG...]
#
#   --wm       also a window manager (openbox), up before the command starts:
#              for maximizing, activating and closing windows as a desktop does
#   --session  also a private session: a D-Bus session bus and XDG_RUNTIME_DIR
#              of its own, so that an accessibility bus the command's programs
#              ask for is theirs alone and no desktop's screen reader sees them
#
# Exits 77 (the test suite's "skipped") when a program it needs is missing.
#
# The server picks a free display number itself and writes it to a pipe once
# it takes connections (-displayfd). Picking one beforehand, as xvfb-run -a
# does, races with any other run starting at the same moment: both choose the
# same number, one server fails, and that run's clients find no display.
#
# -noreset: by default the server resets when its last client disconnects and
# drops a client that is connecting at that moment ("cannot open display");
# between two tests that happens often enough to fail one now and then.
set -euo pipefail

wm=false
session=false
while [[ ${1:-} == --* ]]; do
  case $1 in
    --wm) wm=true ;;
    --session) session=true ;;
    --) shift; break ;;
    *) echo "with-xvfb.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--wm] [--session] COMMAND [ARG...]" >&2; exit 2; }

need() {  # program package
  command -v "$1" >/dev/null 2>&1 || { echo "SKIP: $1 is not installed (package $2)"; exit 77; }
}
need Xvfb xvfb
if $wm; then need openbox openbox; need xprop x11-utils; fi
if $session; then need dbus-run-session dbus; fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The number arrives on a pipe, so the read returns once the server has written
# it (or with nothing once the server has ended).
mkfifo "$scratch/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$scratch/display" 2>/dev/null &
pids+=("$!")
number=""
read -r number <"$scratch/display" || true
[[ -n $number ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY

if $wm; then
  # A home of its own, so that no configuration of the caller's changes it.
  mkdir -p "$scratch/wm"
  HOME="$scratch/wm" XDG_CONFIG_HOME="$scratch/wm" openbox --sm-disable >/dev/null 2>&1 &
  pids+=("$!")
  # It is up once it has named its check window on the root window.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "${pids[-1]}" 2>/dev/null || { echo "openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
fi

status=0
if $session; then
  mkdir -m 700 "$scratch/runtime"
  XDG_RUNTIME_DIR="$scratch/runtime" dbus-run-session -- "$@" || status=$?
else
  "$@" || status=$?
fi
exit "$status"
