#!/usr/bin/python3
"""The installed-style program itself (not the test shell) under a Persian
locale, read over AT-SPI: it finds its catalogue beside its own directory and
says so in Persian. Two starts on one data directory: the second window's
notice is the shell's own Persian text.

  real_program.py PROGRAM"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Atspi, children, name_of, role_of, wait_for, walk  # noqa: E402

TITLE = "\u062C\u0633\u062A\u200C\u0648\u062C\u0648\u06CC\u0650 \u0642\u0648\u0627\u0646\u06CC\u0646"
NOTICE = "تغییرهایی که در این پنجره می‌دهید نگه داشته نمی‌شوند، چون پنجرهٔ دیگری از این برنامه باز است."


FIND = "جست‌وجو در صفحه"
FIND_BUTTONS = ["مورد قبلی", "مورد بعدی", "بستن نوار جست‌وجو"]
PERSIAN_COUNT = re.compile("^[۰-۹]+ از [۰-۹]+$")


def find_bar(pid, apps, env, check):
    """Ctrl+F in the first window: every control of the find bar is named in
    Persian, and its count is written in Persian digits."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
    check("the first program's window is on screen", bool(windows), "xdotool found none")
    if not windows:
        return
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], env=env)
    subprocess.run(["xdotool", "key", "ctrl+f"], env=env)

    def entry():
        for app in apps:
            for node in walk(app, limit=30):
                if role_of(node) in (Atspi.Role.ENTRY, Atspi.Role.TEXT) and name_of(node) == FIND:
                    return node
        return None
    field = wait_for(entry, 20)
    check(f"Ctrl+F opens a find field named «{FIND}»", field is not None, "no such field")
    if field is None:
        return
    bar = field.get_parent()
    # The engine's error page for the panel, which is out of reach here, names its host.
    field.set_text_contents("vemlo")

    def named():
        nodes = list(walk(bar, limit=10))
        icons = [name_of(n) for n in walk(field, limit=3) if role_of(n) == Atspi.Role.ICON]
        buttons = [name_of(n) for n in nodes if role_of(n) == Atspi.Role.PUSH_BUTTON]
        counts = [name_of(n) for n in nodes if role_of(n) == Atspi.Role.LABEL and PERSIAN_COUNT.match(name_of(n))]
        ready = len(icons) == 2 and counts
        return (icons, buttons, counts) if ready else None
    found = wait_for(named, 15)
    icons, buttons, counts = found or ([name_of(n) for n in walk(field, limit=3) if role_of(n) == Atspi.Role.ICON],
                                       [name_of(n) for n in walk(bar, limit=10)
                                        if role_of(n) == Atspi.Role.PUSH_BUTTON],
                                       [name_of(n) for n in walk(bar, limit=10) if role_of(n) == Atspi.Role.LABEL])
    check("the find field's icons are named in Persian", sorted(icons) == sorted([FIND, "پاک کردن"]),
          f"icons {icons}")
    check("the find bar's buttons are named in Persian", all(b in buttons for b in FIND_BUTTONS),
          f"buttons {buttons}")
    check("the count is in Persian digits, «۱ از ۲» and the like", found is not None, f"labels {counts}")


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
        find_bar(started[0].pid, apps, env, check)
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
