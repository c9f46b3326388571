"""An X display of a test's own: Xvfb on a display number the server picks (-displayfd, so that
tests side by side never share one) with openbox managing its windows, as on a desktop. Both are
ended when the display is closed, and with the test's process should it die first."""
import ctypes
import os
import select
import signal
import subprocess
import tempfile
import time

PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child before exec: the helper goes when the test does, however the test ends.
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class XDisplay:
    def __init__(self, width=1600, height=1000):
        self.processes = []
        read_end, write_end = os.pipe()
        try:
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=_die_with_parent)
            self.processes.append(server)
            os.close(write_end)
            write_end = -1
            number = b""
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], 60)
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        # A window mapped before the manager runs stays unmanaged (no frame, not maximised):
        # programs start once the manager answers. A manager that ends before it answers is
        # started again (once, on a loaded machine, none answered within a minute); what it
        # printed is kept for the error should it never answer.
        self.manager_log = tempfile.TemporaryFile()
        manager = None
        starts = 0
        end = time.time() + 90
        while subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True).returncode != 0:
            if manager is None or (manager.poll() is not None and starts < 3):
                manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=self.manager_log,
                                           preexec_fn=_die_with_parent)
                self.processes.append(manager)
                starts += 1
            if time.time() > end:
                self.manager_log.seek(0)
                said = self.manager_log.read().decode(errors="replace").strip()
                state = "running" if manager.poll() is None else "ended with %s" % manager.returncode
                self.close()
                raise RuntimeError("openbox did not start on %s (started %d times, %s): %s"
                                   % (self.name, starts, state, said or "it said nothing"))
            time.sleep(0.1)

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
