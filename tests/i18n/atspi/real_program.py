#!/usr/bin/python3
"""The installed-style program itself (not the test shell) under a Persian
locale, read over AT-SPI: it finds its catalogue beside its own directory and
says so in Persian. Two starts on one data directory: the second window's
notice is the shell's own Persian text.

  real_program.py PROGRAM"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Atspi, children, name_of, role_of, wait_for, walk  # noqa: E402

TITLE = "\u062C\u0633\u062A\u200C\u0648\u062C\u0648\u06CC\u0650 \u0642\u0648\u0627\u0646\u06CC\u0646"
NOTICE = "تغییرهایی که در این پنجره می‌دهید نگه داشته نمی‌شوند، چون پنجرهٔ دیگری از این برنامه باز است."


def main():
    program = sys.argv[1]
    home = tempfile.mkdtemp(prefix="vemlo-i18n-real-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               LANG="fa_IR.UTF-8", LC_ALL="fa_IR.UTF-8", LANGUAGE="", NO_AT_BRIDGE="0")
    started = []
    failures = []

    def check(name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
        if not ok:
            failures.append(name)

    try:
        for _ in range(2):
            started.append(subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True))
            # The second start must find the first one's lock.
            wait_for(lambda: len([a for a in children(Atspi.get_desktop(0)) if name_of(a) == TITLE])
                     >= len(started) or None, 30)
        apps = [a for a in children(Atspi.get_desktop(0)) if name_of(a) == TITLE]
        check(f"both programs are applications named «{TITLE}»", len(apps) == 2,
              f"applications: {[name_of(a) for a in children(Atspi.get_desktop(0))]}")

        def notice():
            for app in apps:
                for window in children(app):
                    for node in walk(window, limit=20):
                        if role_of(node) == Atspi.Role.LABEL and name_of(node) == NOTICE:
                            return node
            return None
        label = wait_for(notice, 20)
        check("the second window's notice is in Persian", label is not None, "no label «" + NOTICE + "»")
        # Its close button, an icon alone, is named in Persian too.
        bar = label
        for _ in range(6):
            if bar is None or role_of(bar) in (Atspi.Role.INFO_BAR, Atspi.Role.NOTIFICATION, Atspi.Role.ALERT):
                break
            bar = bar.get_parent()
        buttons = [name_of(n) for n in walk(bar, limit=10) if role_of(n) == Atspi.Role.PUSH_BUTTON] if bar else []
        check("the notice's close button is named «بستن»", "بستن" in buttons, f"buttons {buttons}")
    finally:
        for process in started:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass
            process.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
