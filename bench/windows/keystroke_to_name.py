#!/usr/bin/env python3
"""Keystroke to name on screen: velmora.exe from the desk folder under Wine, against a private
MariaDB (tests/support/mariadb-server), driven from outside as the desk test drives it
(tests/windows/desk/desk_session.py). The settings are typed once; then each round clears the
HN, types the first eight digits of the other of two patients and times from the key event of
the ninth (XTEST) until the screen shows that patient's name, read back from the X server's
pixels of the name line. Reported: the median and the 90th percentile of those times, and the
processor time of the Wine process and of its wineserver per round.

    keystroke_to_name.py --desk build-windows/desk --database build-windows/test-mariadb \\
                         --work /tmp/keystroke-to-name [--rounds 40] [--linux build/bin/velmora]

With --linux, the Linux build is measured the same way on the same kind of screen (xcb, its
settings key in a file of the work folder), for a like-for-like ratio.

The figure includes what the Linux bench (bench/home_lookup_bench, in-process, QTest key events
and the label's text) leaves out: the X server, Wine's message queue and the frame on screen.
"""
import argparse
import ctypes
import os
import pathlib
import re
import statistics
import subprocess
import sys
import time

root = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(root / "tests/windows/desk"))
from desk_session import Session, wait_for  # noqa: E402
from desk_test import type_connection, write_configuration  # noqa: E402

PATIENTS = ("000012345", "000012346")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Pixels and key events straight through Xlib and XTEST: no process start inside a timing."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, width, height):
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        return data

    def press(self, key):
        self.x11.XkbLockGroup(self.display, 0x100, 0)  # the US layout: digits, not Thai
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def process_ids(name, prefix):
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and (entry / "comm").read_text().strip().startswith(name) and \
                    f"WINEPREFIX={prefix}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


class LinuxSession(Session):
    """The same screen and window manager without Wine, for the Linux build."""

    def _boot_prefix(self, dpi):
        home = self.folder / "home"
        for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_RUNTIME_DIR", "runtime")):
            (home / sub).mkdir(parents=True, exist_ok=True, mode=0o700)
            self.env[name] = str(home / sub)
        self.env.update({"QT_QPA_PLATFORM": "xcb", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--desk", required=True)
    parser.add_argument("--database", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--linux", help="the Linux build's velmora instead of the desk folder's velmora.exe")
    args = parser.parse_args()
    db_port = int((pathlib.Path(args.database) / "port").read_text().strip())
    session = (LinuxSession if args.linux else Session)(args.work, log=print)
    try:
        if args.linux:
            config = pathlib.Path(session.env["XDG_CONFIG_HOME"])
            (config / "velmora").mkdir()
            (config / "velmora/velmora.conf").write_text("uploadServiceBase=http://127.0.0.1:9\nuploadApiKey=k\n")
            store = config / "org.velmora/velmora/secure_storage.dat"
            app = subprocess.Popen([args.linux], env=session.env, stdout=subprocess.DEVNULL,
                                   stderr=open(session.folder / "velmora.log", "wb"), start_new_session=True)
            session.processes.append(app)
        else:
            user = write_configuration(session, 9)
            store = user / "AppData/Roaming/org.velmora/velmora/secure_storage.dat"
            session.start(pathlib.Path(args.desk).resolve() / "velmora.exe", log_name="velmora")
        window = session.find_window("velmora", timeout=90)
        time.sleep(2)
        type_connection(session, db_port)
        session.key("Tab", "Return")
        wait_for("the settings stored", store.exists, 30)
        time.sleep(1.5)
        session.key("Return")
        time.sleep(2)
        info = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True, text=True).stdout
        left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info)[1])
        top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)[1])
        # The name line in the right column at 96 DPI (see the desk test's screenshots).
        region = (left + 620, top + 430, 420, 50)
        screen = Screen(session.env["DISPLAY"])

        def show(hn):
            session.key("ctrl+a", "BackSpace")
            session.type(hn[:-1])
            before = screen.grab(*region)
            start = time.perf_counter()
            screen.press(hn[-1])
            return before, start

        # What each patient's name looks like on screen, once settled.
        looks = {}
        for hn in PATIENTS:
            show(hn)
            time.sleep(2)
            looks[hn] = screen.grab(*region)
        if looks[PATIENTS[0]] == looks[PATIENTS[1]]:
            raise SystemExit("the two names look the same in the region watched; is the window at 96 DPI?")

        if args.linux:
            wine_pid, server_pid = [app.pid], []
        else:
            wine_pid = process_ids("velmora.exe", session.env["WINEPREFIX"])
            server_pid = process_ids("wineserver", session.env["WINEPREFIX"])
        times, cpu_wine, cpu_server = [], 0.0, 0.0
        for n in range(args.rounds):
            hn = PATIENTS[n % 2]
            cpu0 = sum(cpu_seconds(p) for p in wine_pid), sum(cpu_seconds(p) for p in server_pid)
            _, start = show(hn)
            while screen.grab(*region) != looks[hn]:
                if time.perf_counter() - start > 10:
                    raise SystemExit(f"round {n}: the name of {hn} did not show within 10 s")
            times.append((time.perf_counter() - start) * 1000)
            time.sleep(0.3)
            cpu_wine += sum(cpu_seconds(p) for p in wine_pid) - cpu0[0]
            cpu_server += sum(cpu_seconds(p) for p in server_pid) - cpu0[1]
        times.sort()
        print(f"keystroke to name on screen ({'Linux' if args.linux else 'Wine'}), {args.rounds} rounds: median {statistics.median(times):.1f} ms, "
              f"p90 {times[int(0.9 * (len(times) - 1))]:.1f} ms, min {times[0]:.1f} ms")
        print(f"processor time per round (typing the HN, the lookup and the frames, 0.3 s settling): "
              f"velmora {1000 * cpu_wine / args.rounds:.1f} ms, wineserver {1000 * cpu_server / args.rounds:.1f} ms")
    finally:
        session.close()


if __name__ == "__main__":
    main()
