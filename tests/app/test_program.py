#!/usr/bin/env python3
"""The real program on a display of its own with a window manager and a
session bus (scripts/with-xvfb.sh --wm --session): title, maximized first show,
size hints, icon, restore size, data directory, exit status on close, two
independent instances, and the fatal start-up paths."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TITLE = "\u062C\u0633\u062A\u200C\u0648\u062C\u0648\u06CC\u0650 \u0642\u0648\u0627\u0646\u06CC\u0646"
WM_CLASS = "io.vemlo.desktop.legislation"
ARGS = None


def run(*cmd, env=None, check=True):
    return subprocess.run(cmd, env=env, check=check, capture_output=True, text=True).stdout


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("xprop", "xdotool", "wmctrl") if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest("missing tools: " + ", ".join(missing))
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("no DISPLAY: run this under scripts/with-xvfb.sh --wm --session")

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vemlo-app-test-")
        self.env = dict(os.environ, LC_ALL="C.UTF-8", HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            # Not reaped yet, so the group is still the program's: its web
            # processes go with it.
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, program=None, env=None):
        # What it writes goes to a file: a pipe nobody reads while it runs
        # would stop the program (and its web processes) once full.
        process_log = os.path.join(self.home, "stderr-%d.log" % len(self.processes))
        with open(process_log, "w") as err:
            process = subprocess.Popen([program or ARGS.program], env=env or self.env, stdout=subprocess.DEVNULL,
                                       stderr=err, start_new_session=True)
        process.log = process_log
        self.processes.append(process)
        return process

    def stderr_at_end(self, process, timeout=60):
        process.wait(timeout=timeout)
        with open(process.log) as err:
            return err.read()

    # Generous bounds: a start on a busy machine, with the accessibility bus to
    # reach first, can take long. The waits end as soon as the state is there.
    def windows_of(self, pid, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = run("xdotool", "search", "--onlyvisible", "--pid", str(pid), env=self.env, check=False)
            ids = [line for line in out.split() if line]
            if ids:
                return ids
            time.sleep(0.2)
        return []

    def prop(self, window, name):
        return run("xprop", "-id", window, name, env=self.env)

    def wait_for(self, predicate, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.2)
        return False

    def assertEndsWithFatal(self, err, prefix):
        """The program's last word is one line that starts with prefix. Lines
        before it may come from the libraries (the accessibility bridge warns
        when it finds no bus)."""
        lines = err.splitlines()
        fatal = [line for line in lines if line.startswith(prefix)]
        self.assertEqual(len(fatal), 1, err)
        self.assertEqual(lines[-1], fatal[0], err)

    def test_main_window(self):
        process = self.start()
        windows = self.windows_of(process.pid)
        self.assertEqual(len(windows), 1, "one visible window")
        window = windows[0]

        self.assertIn('"%s"' % TITLE, self.prop(window, "_NET_WM_NAME"))
        self.assertIn('WM_CLASS(STRING) = "%s", ' % WM_CLASS, self.prop(window, "WM_CLASS"))
        self.assertTrue(self.wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in self.prop(window, "_NET_WM_STATE")
                                      and "_NET_WM_STATE_MAXIMIZED_VERT" in self.prop(window, "_NET_WM_STATE")),
                        "maximized at first show")
        self.assertIn("program specified minimum size: 480 by 360", self.prop(window, "WM_NORMAL_HINTS"))
        self.assertIn("Icon (32 x 32)", run("xprop", "-id", window, "_NET_WM_ICON", env=self.env))

        # Restoring gives the initial inner size.
        run("wmctrl", "-i", "-r", window, "-b", "remove,maximized_vert,maximized_horz", env=self.env)
        def restored():
            out = run("xdotool", "getwindowgeometry", window, env=self.env)
            return "Geometry: 1280x800" in out
        self.assertTrue(self.wait_for(restored), run("xdotool", "getwindowgeometry", window, env=self.env))

        data_dir = os.path.join(self.home, "data", WM_CLASS)
        self.assertTrue(os.path.isdir(data_dir))
        self.assertEqual(os.stat(data_dir).st_mode & 0o777, 0o700)

        run("wmctrl", "-i", "-c", window, env=self.env)
        self.assertEqual(process.wait(timeout=60), 0)

    def test_two_starts_are_two_instances(self):
        first = self.start()
        self.assertEqual(len(self.windows_of(first.pid)), 1)
        second = self.start()
        self.assertEqual(len(self.windows_of(second.pid)), 1)
        self.assertIsNone(first.poll())
        self.assertIsNone(second.poll())

    def test_without_display_aborts_with_toolkit_message(self):
        env = dict(self.env)
        env.pop("DISPLAY")
        process = self.start(env=env)
        err = self.stderr_at_end(process)
        self.assertEndsWithFatal(err, "Failed to initialize gtk backend!: ")
        self.assertEqual(process.returncode, -signal.SIGABRT)

    def test_unparseable_panel_address_stops_before_any_window(self):
        process = self.start(program=ARGS.bad_url_program)
        err = self.stderr_at_end(process)
        self.assertEndsWithFatal(err, "invalid VEMLO_PANEL_URL: ")
        self.assertEqual(process.returncode, -signal.SIGABRT)
        self.assertEqual(run("xdotool", "search", "--pid", str(process.pid), env=self.env, check=False).strip(), "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bad-url-program", required=True)
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    if result.wasSuccessful() and result.skipped and not result.testsRun - len(result.skipped):
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
