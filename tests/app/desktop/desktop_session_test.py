#!/usr/bin/env python3
"""A session of the real program on an X display, as a user runs it on a desktop.

Usage: desktop_session_test.py PROGRAM DEMO_FOLDER

Starts the program (the installed binary, not a test fixture) on the xcb platform under an Xvfb
display of its own with openbox managing the windows, on a copy of the demo project, and works
it with the mouse and keyboard (xdotool) as a user would: an Info click, closing the Info window,
an Info click low on the map whose window must open inside the screen, a tag click while the
Info window is open, Select > Invert, Copy metafile twice in quick
succession, File > Close, opening the project again and File > Exit. The program must end with
exit status 0 and leave the project's files as they were. Screenshots of a failing step are
kept in the work folder, whose path is printed.
"""
import glob
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "automation", "client"))
from x_display import XDisplay  # noqa: E402
from automation_client_test import Client  # noqa: E402

RESULTS = {"passed": 0, "failed": 0}


def check(condition, what):
    if condition:
        RESULTS["passed"] += 1
    else:
        RESULTS["failed"] += 1
        print("FAILED: " + what, flush=True)
    return condition


def project_state(folder):
    """What the project's files hold: the SQLite databases as their SQL dump, other files as a
    digest, so that a database rewritten page by page with the same content still compares
    equal."""
    state = {}
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        name = os.path.basename(path)
        with open(path, "rb") as f:
            head = f.read(16)
        if head.startswith(b"SQLite format 3"):
            connection = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
            state[name] = "\n".join(connection.iterdump())
            connection.close()
        else:
            with open(path, "rb") as f:
                state[name] = hashlib.sha256(f.read()).hexdigest()
    return state


class Desktop:
    """xdotool on the test's display, every call bounded in time."""

    def __init__(self, display, work):
        self.env = display.env
        self.work = work
        self.shots = 0

    def run(self, *args, timeout=30):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)
        return done.stdout.strip()

    def windows(self, name):
        """Visible windows whose title matches the regular expression Name."""
        try:
            found = self.run("search", "--onlyvisible", "--name", name, timeout=10)
        except subprocess.TimeoutExpired:
            return []
        return [w for w in found.split() if w]

    def wait_window(self, name, seconds=60, gone=False):
        end = time.time() + seconds
        while time.time() < end:
            if bool(self.windows(name)) != gone:
                return True
            time.sleep(0.1)
        return False

    def geometry(self, window):
        out = self.run("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def frame(self, window):
        """The window's frame as the window manager drew it, title bar included: left, top,
        right and bottom edges (right and bottom exclusive)."""
        info = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout
        values = {}
        for line in info.splitlines():
            if ":" in line:
                name, value = line.strip().split(":", 1)
                values[name] = value.strip()
        x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        width, height = int(values["Width"]), int(values["Height"])
        extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=self.env, capture_output=True,
                                 text=True, timeout=30).stdout
        left = right = top = bottom = 0
        if "=" in extents:
            left, right, top, bottom = (int(v) for v in extents.split("=", 1)[1].split(","))
        return x - left, y - top, x + width + right, y + height + bottom

    def click(self, x, y, button=1):
        self.run("mousemove", "--sync", x, y)
        self.run("click", button)

    def key(self, *keys):
        self.run("key", "--delay", 60, *keys)

    def type(self, text):
        self.run("type", "--delay", 20, text)

    def program_windows(self):
        try:
            found = self.run("search", "--onlyvisible", "--class", "tarvik", timeout=10)
        except subprocess.TimeoutExpired:
            return set()
        return set(found.split())

    def popup_after(self, action, seconds=10):
        """Runs Action (a click or a move that drops a menu down) and gives the top left corner
        of the menu that appeared, or None."""
        before = self.program_windows()
        action()
        end = time.time() + seconds
        while time.time() < end:
            new = self.program_windows() - before
            if new:
                x, y, _, _ = self.geometry(new.pop())
                return x, y
            time.sleep(0.05)
        return None

    def menu(self, title):
        return self.popup_after(lambda: self.click(*title))

    def choose(self, menu, item):
        """Clicks the item at offset Item from the top left corner of the dropped menu."""
        self.click(menu[0] + item[0], menu[1] + item[1])

    def shot(self, what):
        self.shots += 1
        path = os.path.join(self.work, "%02d-%s.png" % (self.shots, what.replace(" ", "-")))
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=30)
        return path


def main():
    program, demo = sys.argv[1:3]
    work = tempfile.mkdtemp(prefix="tarvik-desktop-")
    print("work folder: " + work, flush=True)
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    project = os.path.join(work, "project")
    shutil.copytree(demo, project)
    project_map = os.path.join(project, "demo.map")
    before = project_state(project)
    with XDisplay() as display:
        env = dict(display.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, HOME=work,
                   XDG_CONFIG_HOME=os.path.join(work, "config"), LC_ALL="C.UTF-8")
        env.pop("QT_QPA_PLATFORMTHEME", None)
        desk = Desktop(display, work)
        desk.env_runtime = runtime
        with open(os.path.join(work, "program.log"), "wb") as log:
            running = subprocess.Popen([program, project_map], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                session(desk, running, project_map)
            finally:
                if running.poll() is None:
                    desk.shot("left running")
                    running.kill()
                    running.wait()
        status = running.returncode
    check(status == 0, "the program ends with status 0 (it ended with %s)" % status)
    after = project_state(project)
    check(after == before, "the project's files are unchanged: " +
          ", ".join(sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))))
    print("%d checks passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]), flush=True)
    if RESULTS["failed"] == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if RESULTS["failed"] else 0


# Where things are on the 1600 x 1000 screen with the main window filling it, as the program
# opens on fresh settings: the menu bar's titles, the Info button of the map window's tool bar
# and two countries of the demo's world map; menu items as offsets from their menu's top left.
MENU_Y = 27
FILE_MENU, SELECT_MENU = (36, MENU_Y), (176, MENU_Y)
MAP_FILE_OPEN, MAP_FILE_CLOSE, MAP_FILE_CLIPBOARD = (48, 32), (44, 98), (58, 210)
COPY_METAFILE = (71, 32)
MAIN_FILE_OPEN = (48, 10)  # the main window's own File menu, no map window open
INVERT_SELECTION = (74, 78)
INFO_BUTTON = (20, 140)
BRAZIL, CANADA = (600, 540), (430, 290)
ANTARCTICA = (700, 795)
SCREEN = (1600, 1000)

MAIN_WITH_MAP = r"^Tarvik GIS .*\[demo\]"
INFO_WINDOW = r"^Info"


def session(desk, running, project_map):
    runtime = desk.env_runtime

    def alive(what):
        ok = running.poll() is None
        if not ok:
            print("the program ended with status %s after %s" % (running.returncode, what), flush=True)
        return check(ok, "the program still runs after " + what)

    def step(ok, what):
        if not check(ok, what):
            print("  screenshot: " + desk.shot(what[:40]), flush=True)
        return ok

    if not step(desk.wait_window(MAIN_WITH_MAP, 120), "the main window shows the demo"):
        print("  the program's windows: %s" % [desk.run("getwindowname", w) for w in desk.program_windows()], flush=True)
        return
    path = os.path.join(runtime, "tarvik-gis", "automation")
    end = time.time() + 60
    while not os.path.exists(path) and time.time() < end:
        time.sleep(0.1)
    c = Client(path)
    app = c.call("CreateObject", ProgID="Tarvik5.Application")
    end = time.time() + 60
    while c.call("IApplication.ActiveMap", this=app) is None and time.time() < end:
        time.sleep(0.1)

    def selected():
        amap = c.call("IApplication.ActiveMap", this=app)
        return c.call("ISelections.Count", this=c.call("IMap.Selections", this=amap)) if amap else -1

    # The map is drawn before the first click.
    time.sleep(2)
    desk.click(*INFO_BUTTON)
    desk.click(*BRAZIL)
    if not step(desk.wait_window(INFO_WINDOW, 30), "an Info click opens the Info window"):
        return
    info = desk.windows(INFO_WINDOW)[0]
    subprocess.run(["wmctrl", "-i", "-c", info], env=desk.env, timeout=30)
    step(desk.wait_window(INFO_WINDOW, 30, gone=True), "the Info window closes")
    if not alive("closing the Info window"):
        return

    # An Info click low on the map: the window, its frame and title bar included, opens inside
    # the screen.
    desk.click(*ANTARCTICA)
    if not step(desk.wait_window(INFO_WINDOW, 30), "an Info click low on the map opens the Info window"):
        return
    info = desk.windows(INFO_WINDOW)[0]
    time.sleep(1)
    left, top, right, bottom = desk.frame(info)
    step(left >= 0 and top >= 0 and right <= SCREEN[0] and bottom <= SCREEN[1],
         "the Info window of a low click lies inside the screen: frame %s" % ((left, top, right, bottom),))
    subprocess.run(["wmctrl", "-i", "-c", info], env=desk.env, timeout=30)
    step(desk.wait_window(INFO_WINDOW, 30, gone=True), "the low Info window closes")
    if not alive("closing the low Info window"):
        return

    # A tag click on another country while the Info window is open.
    desk.click(*BRAZIL)
    step(desk.wait_window(INFO_WINDOW, 30), "the Info window opens again")
    desk.click(*CANADA)
    time.sleep(1)
    if not alive("a tag click with the Info window open"):
        return
    step(selected() == 1, "the tag click selects one country")

    def command(title, *items):
        """Chooses a menu command: the title's menu, then each item (the last a command, those
        before it submenus opened by pointing at them)."""
        menu = desk.menu(title)
        for item in items[:-1]:
            if menu:
                at = menu
                menu = desk.popup_after(lambda: desk.run("mousemove", "--sync", at[0] + item[0], at[1] + item[1]))
        if not menu:
            return step(False, "a menu drops down")
        desk.choose(menu, items[-1])
        return True

    if not command(SELECT_MENU, INVERT_SELECTION):
        return
    time.sleep(1)
    if not alive("Select > Invert with the Info window open"):
        return
    count = selected()
    step(count > 1, "Select > Invert selects the other countries (%d selected)" % count)

    # Copy metafile chosen twice in quick succession: the second while the first may still draw.
    for _ in range(2):
        command(FILE_MENU, MAP_FILE_CLIPBOARD, COPY_METAFILE)
    time.sleep(2)
    if not alive("Copy metafile twice"):
        return

    if not command(FILE_MENU, MAP_FILE_CLOSE):
        return
    # A question whether to save the changes is answered No: the project stays as it was.
    if desk.wait_window(r"^Tarvik GIS$", 3):
        desk.key("alt+n")
    if not step(desk.wait_window(MAIN_WITH_MAP, 30, gone=True), "File > Close closes the map window"):
        return
    if not alive("File > Close"):
        return

    if not command(FILE_MENU, MAIN_FILE_OPEN):
        return
    if not step(desk.wait_window(r"^Open a", 30), "File > Open shows the open dialog"):
        return
    time.sleep(0.5)
    desk.type(project_map)
    desk.key("Return")
    if not step(desk.wait_window(MAIN_WITH_MAP, 60), "the project opens again"):
        return
    time.sleep(2)

    # File > Exit: the File menu's last item.
    if not desk.menu(FILE_MENU):
        return step(False, "the File menu drops down")
    desk.key("Up", "Return")
    if desk.wait_window(r"^Tarvik GIS$", 3):
        desk.key("alt+n")
    try:
        running.wait(60)
    except subprocess.TimeoutExpired:
        step(False, "File > Exit ends the program")


if __name__ == "__main__":
    sys.exit(main())
