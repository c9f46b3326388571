#!/usr/bin/env python3
"""Runs a test program on an X display of its own under a window manager, as on a desktop.

Usage: on_desktop.py PROGRAM [ARGUMENT...]

The program runs on the xcb platform under Xvfb with openbox managing its windows (x_display.py);
its exit status is this script's.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_display import XDisplay  # noqa: E402


def main():
    with XDisplay() as display:
        env = dict(display.env, QT_QPA_PLATFORM="xcb")
        env.pop("QT_QPA_PLATFORMTHEME", None)
        return subprocess.run(sys.argv[1:], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
