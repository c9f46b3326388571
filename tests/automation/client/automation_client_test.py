#!/usr/bin/env python3
"""Drives the running program from a second process over its automation socket.

Usage: automation_client_test.py PROGRAM DEMO_FOLDER TYPE_DESCRIPTION

Starts the program offscreen on a copy of the demo project with a runtime folder of its own,
then talks JSON-RPC to it as another program of the same user would, and checks what comes
back. A second start with another project hands its command line over the same socket.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

RESULTS = {"passed": 0, "failed": 0}


def check(condition, what):
    if condition:
        RESULTS["passed"] += 1
    else:
        RESULTS["failed"] += 1
        print("FAILED: " + what, flush=True)


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(60)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 1

    def raw(self, line):
        self.sock.sendall(line + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("connection closed")
            self.buffer += chunk
        answer, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(answer)

    def call(self, method, **params):
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}
        self.next_id += 1
        response = self.raw(json.dumps(request).encode())
        if "error" in response:
            raise RuntimeError(response["error"]["message"])
        return response["result"]

    def error(self, method, **params):
        try:
            self.call(method, **params)
        except RuntimeError as e:
            return str(e)
        return ""


def wait_for(what, predicate, seconds=90):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if predicate():
                return True
        except (OSError, RuntimeError):
            pass
        time.sleep(0.25)
    print("timed out waiting for " + what, flush=True)
    return False


def main():
    program, demo, description = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="tarvik-automation-")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    first = os.path.join(work, "first")
    second = os.path.join(work, "second")
    shutil.copytree(demo, first)
    shutil.copytree(demo, second)
    os.rename(os.path.join(second, "demo.map"), os.path.join(second, "other.map"))
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, HOME=work,
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    first_map = os.path.join(first, "demo.map")
    second_map = os.path.join(second, "other.map")
    running = subprocess.Popen([program, first_map], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    path = os.path.join(runtime, "tarvik-gis", "automation")
    try:
        if not wait_for("the automation socket", lambda: os.path.exists(path)):
            check(False, "the program listens for automation")
            return
        c = Client(path)
        app = c.call("CreateObject", ProgID="Tarvik5.Application")
        check(app["interface"] == "IApplication", "CreateObject gives IApplication")
        projects = c.call("IApplication.Projects", this=app)
        wait_for("the demo project", lambda: c.call("IProjects.Count", this=projects) == 1)
        check(c.call("IProjects.Count", this=projects) == 1, "one project is open")
        wait_for("the map window", lambda: c.call("IApplication.ActiveMap", this=app) is not None)
        amap = c.call("IApplication.ActiveMap", this=app)
        check(amap is not None and amap["interface"] == "IMap", "ActiveMap gives the map")
        project = c.call("IMap.Project", this=amap)
        location = c.call("IProject.Location", this=project)
        check(os.path.realpath(location) == os.path.realpath(first_map), "the map shows the demo: " + location)

        # The open project again: no second open; writing the location changes nothing.
        again = c.call("IProjects.AddLocation", this=projects, Path=location)
        check(c.call("IProject.ProjectId", this=again) == c.call("IProject.ProjectId", this=project),
              "AddLocation of the open project gives it")
        check(c.call("IProjects.Count", this=projects) == 1, "AddLocation opened nothing")
        c.call("IProject.Location", this=project, value="/nowhere.map")
        check(c.call("IProject.Location", this=project) == location, "Location put changes nothing")
        db = c.call("IProject.ProjectDb", this=project)
        check(db is not None and c.call("IMapDatabase.Params", this=db) == "", "Params is empty")
        modules = c.call("IMap.Modules", this=amap)
        check(c.call("IModules.Activate", this=modules, Name="nothing.none") is None, "unknown module: success")

        # An unknown key: false, and the map stays where it was.
        before = c.call("IMap.GetVisibleRect", this=amap)
        scale = c.call("IMap.Scale", this=amap)
        found = c.call("IMap.ZoomToEntity", this=amap, View="", Display="", Key="no such key", Tag=False,
                       RemoveTags=False, MinScale=0)
        check(found is False, "ZoomToEntity of an unknown key answers false")
        check(c.call("IMap.GetVisibleRect", this=amap) == before and c.call("IMap.Scale", this=amap) == scale,
              "the map stays")

        # The floating legend and display list open beside the map without holding the caller.
        check(c.error("IMap.LegendDlg", this=amap) == "", "LegendDlg opens the floating legend")
        check(c.error("IMap.DisplaysDlg", this=amap) == "", "DisplaysDlg opens the floating display list")

        # The picture at the size asked for, as a bitmap file.
        image = c.call("IMap.GetImage", this=amap, Width=320, Height=200)
        bmp = os.path.join(work, "map.bmp")
        with open(bmp, "wb") as f:
            f.write(base64.b64decode(image["ImageData"]))
        identified = subprocess.run(["identify", "-format", "%m %w %h", bmp], capture_output=True, text=True)
        # ImageMagick names the Windows bitmap of this header version "BMP3".
        check(identified.stdout.strip() in ("BMP 320 200", "BMP3 320 200"), "identify reads the picture: " + identified.stdout +
              identified.stderr)
        check(image["ImageType"] == "", "ImageType stays empty")

        # A zoom the map window follows.
        c.call("IMap.ZoomToPos", this=amap, X=(before["X0"] + before["X1"]) / 2,
               Y=(before["Y0"] + before["Y1"]) / 2, Scale=scale / 2)
        zoomed = c.call("IMap.Scale", this=amap)
        check(abs(zoomed - scale / 2) < 1e-3 * scale, "ZoomToPos sets the scale: %s for %s" % (zoomed, scale / 2))

        # Failures: the message comes back and the connection goes on.
        check("outside the list" in c.error("IProjects.Items", this=projects, Index=5), "index out of range")
        bad = c.raw(b"{this is not json")
        check(bad["error"]["code"] == -32700, "a malformed line is a parse error")
        # Every connection numbers its objects from 1, so a script with literal handles runs
        # on any of them; a number only another connection handed out is refused.
        other = Client(path)
        foreign = other.call("CreateObject", ProgID="Tarvik.Application")
        check(foreign["handle"] == 1, "a later connection's first object is handle 1: %s" % foreign)
        latest = c.call("CreateObject", ProgID="Tarvik.Application")["handle"]
        while foreign["handle"] <= latest:
            foreign = other.call("CreateObject", ProgID="Tarvik.Application")
        check("not an object of this connection" in c.error("IApplication.Projects", this=foreign),
              "a handle of another connection only is refused")
        c.call("Release", this=modules)
        check("not an object of this connection" in c.error("IModules.Activate", this=modules, Name="x"),
              "a released handle is refused")
        check(c.call("IProjects.Count", this=projects) == 1, "the connection is still usable")

        # The guide's example, with its literal handles, on two connections one after the other.
        for run in (1, 2):
            guide = Client(path)
            created = guide.call("CreateObject", ProgID="Tarvik5.Application")
            active = guide.call("IApplication.ActiveMap", this={"handle": 1})
            zoomed = guide.call("IMap.ZoomToEntity", this={"handle": 2}, View="", Display="Countries", Key="BRA",
                                Tag=True, RemoveTags=True, MinScale=0)
            check(created["handle"] == 1 and active == {"handle": 2, "interface": "IMap"} and zoomed is True,
                  "the guide's example works on connection %d: %s %s %s" % (run, created, active, zoomed))
            guide.sock.close()

        # A second start with another project: it hands its command line over and ends.
        handed = subprocess.run([program, second_map], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60)
        check(handed.returncode == 0, "the second start ends after the hand-over")
        opened = wait_for("the second project",
                          lambda: c.call("IProjects.GetByLocation", this=projects, Location=second_map) is not None)
        check(opened, "the running program opened the second start's project")
    finally:
        running.terminate()
        try:
            running.wait(timeout=30)
        except subprocess.TimeoutExpired:
            running.kill()
        shutil.rmtree(work, ignore_errors=True)

    with open(description) as f:
        types = json.load(f)
    check(len(types["interfaces"]) == 36, "36 interfaces described")
    check(len(types["coclasses"]) == 34, "34 classes described")


if __name__ == "__main__":
    main()
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]), flush=True)
    sys.exit(1 if RESULTS["failed"] else 0)
