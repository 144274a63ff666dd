#!/bin/sh
# Runs an engine test in a private D-Bus session with its own accessibility
# bus, so the program's tree can be read over AT-SPI: run.sh <run.mjs options>,
# or run.sh --command PROGRAM ARGS... for a test of its own.
# VEMLO_TEST_LOCALE (e.g. fa_IR.UTF-8) is generated into a private LOCPATH when
# the system lacks it. Skips (77) only where the accessibility stack is absent.
skip() { echo "SKIP: $*"; exit 77; }
command -v node >/dev/null 2>&1 || skip "node is not installed"
command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed (package dbus)"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi-bus-launcher is not installed (package at-spi2-core)"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
  || skip "python3-gi with gir1.2-atspi-2.0 is not installed"

command -v Xvfb >/dev/null 2>&1 || skip "Xvfb is not installed"

# Everything private: the accessibility bus registers itself on the X
# display's root window and names its socket after the display, so tests
# sharing a display would find each other's programs. -noreset: the
# accessibility library opens and closes the display to find its bus, and a
# reset then drops the program connecting at that moment.
scratch=$(mktemp -d) || exit 1
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
read -r display <"$scratch/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

if [ -n "$VEMLO_TEST_LOCALE" ] && ! locale -a 2>/dev/null | grep -qix "$(echo "$VEMLO_TEST_LOCALE" | sed 's/UTF-8/utf8/')"; then
  LOCPATH="$scratch/locale"
  mkdir "$LOCPATH"
  name=${VEMLO_TEST_LOCALE%%.*}
  localedef -i "$name" -f UTF-8 "$LOCPATH/$VEMLO_TEST_LOCALE" || {
    echo "FAIL: cannot generate $VEMLO_TEST_LOCALE (package locales)"; exit 1; }
  export LOCPATH
fi
if [ "$1" = "--command" ]; then
  shift
  dbus-run-session -- "$@"
else
  dbus-run-session -- node "$(dirname "$0")/../../engine/support/run.mjs" "$@"
fi
