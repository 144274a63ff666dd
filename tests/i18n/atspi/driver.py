#!/usr/bin/python3
"""Reads the program's accessibility tree over AT-SPI and answers its script
dialogs, for tests/i18n/atspi/check.mjs.

  driver.py --out RESULTS.json --ready FILE --leave FILE --app NAME --host HOST --lang fa|en

Writes {"checks": [{name, ok, detail}]} to RESULTS.json when done. The ready
file holds "yes" once the page's tree has been read (the page then starts its
dialogs), "stayed" once the leave question was answered, or "failed". The
leave file appears when the page has its leave handler in place."""

import argparse
import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The question's scheme and program are isolated (U+2068…U+2069) after the
# mark of the reader's direction, so they never turn the sentence around.
LABELS = {
    "fa": {"ok": "تأیید", "cancel": "لغو", "stay": "ماندن", "leave": "ترک صفحه",
           "question": "این صفحه را ترک می‌کنید؟",
           "open": "باز کردن", "dont_open": "باز نکن", "ask": "\u200fاین نشانیِ «\u2068vemlo-i18n:\u2069» با \u2068I18n handler\u2069 باز شود؟"},
    "en": {"ok": "OK", "cancel": "Cancel", "stay": "Stay", "leave": "Leave", "question": "Leave this page?",
           "open": "Open", "dont_open": "Don't Open", "ask": "\u200eOpen this “\u2068vemlo-i18n:\u2069” address with \u2068I18n handler\u2069?"},
}
AWAY_BUTTON = "صفحهٔ دیگر"
ASK_LINK = "نشانی دیگر"
HEADING = "قانون نمونهٔ سامانهٔ روزنامهٔ رسمی"
ENTRY_LABEL = "جست‌وجو در قوانین"

checks = []


def check(name, ok, detail=None):
    checks.append({"name": name, "ok": bool(ok), "detail": None if ok else detail})
    return bool(ok)


def children(node):
    try:
        count = node.get_child_count()
    except Exception:  # a node that went away
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def walk(node, depth=0, limit=60):
    yield node
    if depth < limit:
        for child in children(node):
            yield from walk(child, depth + 1, limit)


def wait_for(find, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found is not None or time.monotonic() > deadline:
            return found
        time.sleep(step)


def name_of(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def role_of(node):
    try:
        return node.get_role()
    except Exception:
        return None


def find_app(name):
    def look():
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if name_of(app) == name:
                return app
        return None
    return look


def dialog_of(app, host):
    for window in children(app):
        if role_of(window) in (Atspi.Role.DIALOG, Atspi.Role.ALERT) and name_of(window) == host:
            return window
    return None


def buttons_of(dialog):
    return [node for node in walk(dialog, limit=12) if role_of(node) == Atspi.Role.PUSH_BUTTON]


def press(button):
    button.do_action(0)


def answer_dialog(app, host, labels, what, press_label, text=None):
    dialog = wait_for(lambda: dialog_of(app, host), 15)
    if not check(f"{what}: a dialog titled {host}", dialog is not None,
                 "no dialog; top-level windows: " + json.dumps([(name_of(w), role_of(w).value_nick if role_of(w) else None)
                                                                for w in children(app)], ensure_ascii=False)):
        return False
    buttons = {name_of(b): b for b in buttons_of(dialog)}
    if what == "alert":
        want = [labels["ok"]]
    elif what == "leave":
        want = [labels["stay"], labels["leave"]]
        texts = [name_of(n) for n in walk(dialog, limit=12) if role_of(n) == Atspi.Role.LABEL]
        check("leave: the shell's question, not the page's words",
              labels["question"] in texts and not any("never shown" in t for t in texts), f"labels {texts}")
    else:
        want = [labels["cancel"], labels["ok"]]
    check(f"{what}: buttons {want}", sorted(buttons) == sorted(want), f"buttons {sorted(buttons)}")
    if len(want) == 2 and all(w in buttons for w in want):
        ok_x = buttons[want[1]].get_extents(Atspi.CoordType.SCREEN).x
        cancel_x = buttons[want[0]].get_extents(Atspi.CoordType.SCREEN).x
        rtl = labels is LABELS["fa"]
        check(f"{what}: buttons laid out {'right to left' if rtl else 'left to right'}",
              (ok_x < cancel_x) if rtl else (cancel_x < ok_x), f"OK at x={ok_x}, Cancel at x={cancel_x}")
    if text is not None:
        entries = [n for n in walk(dialog, limit=12) if role_of(n) in (Atspi.Role.TEXT, Atspi.Role.ENTRY)]
        if check(f"{what}: an entry", entries, "no entry in the dialog"):
            entries[0].set_text_contents(text)
    target = buttons.get(labels[press_label])
    if not check(f"{what}: press {labels[press_label]}", target is not None, "no such button"):
        return False
    press(target)
    # This very dialog, not one titled alike: the page may open its next
    # dialog before a look at the tree shows the gap between them.
    gone = wait_for(lambda: None if any(window == dialog for window in children(app)) else True, 10)
    return check(f"{what}: the dialog closes", gone, "still open")


def main():
    parser = argparse.ArgumentParser()
    for option in ("out", "ready", "leave", "app", "host", "lang"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    labels = LABELS[args.lang]
    Atspi.set_timeout(5000, 30000)

    def finish(ready_state):
        if ready_state is not None:
            with open(args.ready, "w") as f:
                f.write(ready_state)
        with open(args.out, "w") as f:
            json.dump({"checks": checks}, f, ensure_ascii=False)

    app = wait_for(find_app(args.app), 25)
    if not check(f"an application named «{args.app}»", app is not None,
                 "applications: " + json.dumps([name_of(a) for a in children(Atspi.get_desktop(0))], ensure_ascii=False)):
        return finish("failed")

    frame = wait_for(lambda: next((w for w in children(app) if role_of(w) == Atspi.Role.FRAME), None), 10)
    check("its frame carries the window title", frame is not None and name_of(frame) == args.app,
          f"frame named «{name_of(frame) if frame else None}»")

    def page_nodes():
        if frame is None:
            return None
        nodes = list(walk(frame))
        heading = next((n for n in nodes if role_of(n) == Atspi.Role.HEADING and name_of(n) == HEADING), None)
        entry = next((n for n in nodes if role_of(n) == Atspi.Role.ENTRY and name_of(n) == ENTRY_LABEL), None)
        return (heading, entry) if heading and entry else None

    found = wait_for(page_nodes, 20, step=0.5)
    seen = "" if found or frame is None else "; the frame holds: " + json.dumps(
        [(role_of(n).value_nick if role_of(n) else None, name_of(n)) for n in list(walk(frame))[:80]],
        ensure_ascii=False)
    check("the page's heading is reachable", found is not None, f"no heading «{HEADING}»{seen}")
    check("the page's labelled entry is reachable", found is not None, f"no entry named «{ENTRY_LABEL}»{seen}")
    finish("yes")

    answer_dialog(app, args.host, labels, "confirm", "ok")
    answer_dialog(app, args.host, labels, "second confirm", "cancel")
    answer_dialog(app, args.host, labels, "prompt", "ok", text="ماده ۱۳")
    answer_dialog(app, args.host, labels, "alert", "ok")

    # The leave question: asked when the reader presses the page's button.
    if check("the page set its leave handler", wait_for(lambda: os.path.exists(args.leave) or None, 15), "it did not"):
        nodes = list(walk(frame)) if frame is not None else []
        away = next((n for n in nodes if role_of(n) == Atspi.Role.PUSH_BUTTON and name_of(n) == AWAY_BUTTON), None)
        if check("the page's button is reachable", away is not None, "no button " + AWAY_BUTTON):
            press(away)
            answer_dialog(app, args.host, labels, "leave", "stay")
    finish("stayed")

    # Another scheme: the question in the notice strip, worded and its
    # buttons named in the reader's language.
    nodes = list(walk(frame)) if frame is not None else []
    link = next((n for n in nodes if role_of(n) == Atspi.Role.LINK and name_of(n) == ASK_LINK), None)
    if check("the page's link to another scheme is reachable", link is not None, "no link " + ASK_LINK):
        press(link)

        def question():
            found = {name_of(n): n for n in walk(frame) if role_of(n) == Atspi.Role.PUSH_BUTTON}
            return found if labels["open"] in found and labels["dont_open"] in found else None
        buttons = wait_for(question, 15)
        check(f"the question's buttons: {labels['open']}, {labels['dont_open']}", buttons is not None,
              "buttons " + json.dumps([name_of(n) for n in walk(frame) if role_of(n) == Atspi.Role.PUSH_BUTTON],
                                      ensure_ascii=False))
        check("the question names the scheme and its program",
              any(name_of(n) == labels["ask"] for n in walk(frame)), "no node named " + labels["ask"])
        if buttons:
            press(buttons[labels["dont_open"]])
            check("no: the question goes", wait_for(lambda: None if question() else True, 10), "still there")
    finish("asked")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # reported as a check, not lost in a log
        import traceback
        checks.append({"name": "driver ran", "ok": False, "detail": traceback.format_exc()})
        args = sys.argv
        out = args[args.index("--out") + 1]
        ready = args[args.index("--ready") + 1]
        with open(ready, "w") as f:
            f.write("failed")
        with open(out, "w") as f:
            json.dump({"checks": checks}, f, ensure_ascii=False)
        raise
