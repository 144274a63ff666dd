#!/bin/sh
# Runs an engine test whose program's tree is read over AT-SPI: run.sh <run.mjs
# options>, or run.sh --command PROGRAM ARGS... for a test of its own. On a
# display and a session of its own (scripts/with-xvfb.sh --session): the
# accessibility bus registers itself on the display's root window and is found
# through the session bus, so tests sharing either would find each other's
# programs, and a desktop's screen reader would find them all.
# VEMLO_TEST_LOCALE (e.g. fa_IR.UTF-8) is generated into a private LOCPATH when
# the system lacks it. Skips (77) only where the accessibility stack is absent.
skip() { echo "SKIP: $*"; exit 77; }
command -v node >/dev/null 2>&1 || skip "node is not installed"
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi-bus-launcher is not installed (package at-spi2-core)"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null \
  || skip "python3-gi with gir1.2-atspi-2.0 is not installed"
here=$(dirname "$0")

locale_dir=""
trap '[ -n "$locale_dir" ] && rm -rf "$locale_dir"' EXIT
if [ -n "$VEMLO_TEST_LOCALE" ] && ! locale -a 2>/dev/null | grep -qix "$(echo "$VEMLO_TEST_LOCALE" | sed 's/UTF-8/utf8/')"; then
  locale_dir=$(mktemp -d) || exit 1
  localedef -i "${VEMLO_TEST_LOCALE%%.*}" -f UTF-8 "$locale_dir/$VEMLO_TEST_LOCALE" || {
    echo "FAIL: cannot generate $VEMLO_TEST_LOCALE (package locales)"; exit 1; }
  export LOCPATH="$locale_dir"
fi
if [ "$1" = "--command" ]; then
  shift
  bash "$here/../../../scripts/with-xvfb.sh" --session "$@"
else
  bash "$here/../../../scripts/with-xvfb.sh" --session node "$here/../../engine/support/run.mjs" "$@"
fi
