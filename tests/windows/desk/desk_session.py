"""A Windows desk under Wine, driven from outside as an operator drives it: a private Xvfb screen
with the openbox window manager, a Wine prefix made afresh for the test (an empty user profile),
velmora.exe started from the desk folder (the installed layout, with no path into the build
tree or the SDK), key events from xdotool through the X server (XTEST, as a keyboard sends them),
screenshots with ImageMagick, and the window read from outside by window_probe.exe."""

import glob
import os
import pathlib
import shutil
import signal
import subprocess
import time


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Session:
    """Xvfb, openbox and a new Wine prefix in `folder` (removed first)."""

    def __init__(self, folder, dpi=96, log=print):
        self.folder = pathlib.Path(folder).resolve()
        self.log = log
        self.processes = []
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.env = dict(os.environ)
        for name in ("LC_ALL", "LC_CTYPE", "WINEPATH", "WINEDEBUG", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            self.env.pop(name, None)
        self.env.update({
            "WINEPREFIX": str(self.folder / "prefix"),
            "WINEDEBUG": "-all,err+module",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "LANG": "C.UTF-8",
        })
        self._start_screen()
        self._thai_keyboard()
        self._start_window_manager()
        self._boot_prefix(dpi)

    # ---- set-up -------------------------------------------------------------------------

    def _start_screen(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2560x1600x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(self.folder / "xvfb.log", "wb"),
            start_new_session=True)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb gave no display number: " + (self.folder / "xvfb.log").read_text())
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def _thai_keyboard(self):
        """A Thai desk's keyboard: the US and the Thai (Kedmanee) layouts. xdotool types every
        character of either with its own key, switching the layout as an operator does. A
        character in no layout would go through one spare key that xdotool remaps for each
        character, and X clients do not follow those remappings reliably (characters are lost
        or come twice, under Wine and for Qt on Linux alike)."""
        subprocess.run(["setxkbmap", "-layout", "us,th"], env=self.env, check=True, capture_output=True)

    def _start_window_manager(self):
        openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(self.folder / "openbox.log", "wb"), start_new_session=True)
        self.processes.append(openbox)
        wait_for("openbox", lambda: subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout.find("window id") >= 0, 30)

    def _boot_prefix(self, dpi):
        started = time.monotonic()
        self.wine(["wineboot", "--init"], timeout=300)
        self.wine(["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                   "/d", "0", "/f"])
        self.wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                   "/d", str(dpi), "/f"])
        self.log(f"prefix booted in {time.monotonic() - started:.1f} s (LogPixels {dpi})")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)

    # ---- Wine ---------------------------------------------------------------------------

    def wine(self, arguments, timeout=120, check=True):
        result = subprocess.run(["wine"] + arguments, env=self.env, capture_output=True, timeout=timeout,
                                stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise Failure(f"wine {' '.join(arguments)} ended with {result.returncode}: "
                          + result.stderr.decode(errors="replace")[-2000:])
        return result

    def user_folder(self):
        users = [p for p in glob.glob(str(self.folder / "prefix/drive_c/users/*")) if not p.endswith("/Public")]
        if len(users) != 1:
            raise Failure(f"expected one user profile in the prefix, found {users}")
        return pathlib.Path(users[0])

    def start(self, program, arguments=(), log_name="program"):
        """A Windows program as a separate process; its output goes to <folder>/<log_name>.log."""
        log = open(self.folder / f"{log_name}.log", "wb")
        process = subprocess.Popen(["wine", str(program), *arguments], env=self.env, stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process

    # ---- the screen ---------------------------------------------------------------------

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)}: {result.stderr}")
        return result.stdout.strip()

    def find_window(self, name, timeout=60):
        def search():
            out = self.xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False)
            return out.split()[0] if out else None
        window = wait_for(f"a visible window named {name}", search, timeout)
        self.xdotool("windowactivate", "--sync", window, check=False)
        return window

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", "60", k)
            time.sleep(0.15)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)
        time.sleep(0.2)

    def screenshot(self, path):
        path = pathlib.Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        window = self.xdotool("search", "--onlyvisible", "--name", "^velmora$", check=False).split()
        target = ["-window", window[0], "-frame"] if window else ["-window", "root"]
        subprocess.run(["import", "-display", self.env["DISPLAY"], *target, str(path)], env=self.env,
                       check=True, capture_output=True)
        self.log(f"screenshot {path}")
