#!/usr/bin/python3
"""An all-day desk in minutes: the real velmora against the demo (its MariaDB with the demo
hospital, its upload receiver, the test-pattern camera) on a private X screen, driven as the
operator drives it, by key events that xdotool sends through the X server. Every cycle types one
demo HN over the last one (Ctrl+A, then the nine digits: a lookup per keystroke); every
--upload-every'th cycle also takes the whole upload: F2, F2, the card number, Enter, and Enter on
the success alert's "ตกลง". Every --report-every cycles, after a quiet second, it prints the
desk process's resident memory, the allocator's bytes in use (read inside the desk by the heap
probe, bench/soak/heap_probe.cpp), its open descriptors and threads. At the end: the growth from
the first report (after warm-up) to the last, per 1000 HNs and per upload, and a check that
every upload arrived with its own HN and that no picture or outbox file was left.

  bench/soak/desk_soak.py [--cycles 1000] [--upload-every 10] [--report-every 100]
                          [--display :90] [--heaptrack] [--build build] [--work build/soak]

--upload-every 0 types HNs only; --upload-every 1 uploads in every cycle (growth per upload).
--heaptrack runs the desk under heaptrack (its file lands in the work folder) in place of the
probe. Needs Xvfb, openbox, xdotool, php and a built velmora (scripts/build, or
cmake --build --preset release --target velmora velmora_app velmora-demo-settings desk_heap_probe).
Everything stays on loopback, and the services it started stop with it.
"""

import argparse
import ctypes
import glob
import json
import os
import pathlib
import re
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CARD = "AB1234567"


class Failure(Exception):
    pass


def ends_with_parent():
    """Child set-up: a soak that is killed takes its servers and the desk with it."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_for(what, predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def demo_hns():
    text = (SOURCE / "demo/patients.sql").read_text(encoding="utf-8")
    return re.findall(r"^\s*\('(\d{9})'", text, re.MULTILINE)


class Demo:
    """The demo's services and the desk's own folders under `work`."""

    def __init__(self, args):
        self.args = args
        self.work = pathlib.Path(args.work).resolve()
        self.build = pathlib.Path(args.build).resolve()
        self.processes = []
        self.db_dir = self.work / "mariadb"
        self.uploads = self.work / "uploads"
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD", "QT_SCALE_FACTOR")}
        for name, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            self.env[name] = str(self.work / folder)
        self.env["LANG"] = "C.UTF-8"
        self.pictures = self.work / "cache/org.velmora/velmora/pictures"
        self.outbox = self.work / "data/org.velmora/velmora/outbox"

    def start(self):
        shutil.rmtree(self.work, ignore_errors=True)
        for folder in ("config/velmora", "data", "cache", "runtime"):
            (self.work / folder).mkdir(parents=True, mode=0o700)
        self._start_database()
        self._start_receiver()
        self._store_settings()
        self._start_screen()

    def _spawn(self, command, log, **kwargs):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=open(self.work / log, "wb"), stderr=subprocess.STDOUT,
                                   preexec_fn=ends_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def _start_database(self):
        sql = sorted(glob.glob(str(SOURCE / "demo/*.sql")))
        subprocess.run([SOURCE / "tests/support/mariadb-server", "start", self.db_dir, *sql], check=True,
                       stdout=subprocess.DEVNULL)
        self.db_port = int((self.db_dir / "port").read_text())

    def _start_receiver(self):
        port = free_port()
        key = secrets.token_hex(24)
        env = dict(self.env, VELMORA_DEMO_API_KEY=key)
        self.processes.append(subprocess.Popen(
            [SOURCE / "demo/upload/serve", str(port), self.uploads], env=env, stdin=subprocess.DEVNULL,
            stdout=open(self.work / "receiver.log", "wb"), stderr=subprocess.STDOUT, preexec_fn=ends_with_parent))
        wait_for("the upload receiver", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 20)
        conf = self.work / "config/velmora/velmora.conf"
        conf.write_text(f"uploadServiceBase=http://127.0.0.1:{port}\nuploadApiKey={key}\n\n[camera]\ntestPattern=true\n")
        conf.chmod(0o600)

    def _store_settings(self):
        subprocess.run([self.build / "bin/velmora-demo-settings", "127.0.0.1", str(self.db_port), "desk", "velmora_demo"],
                       input=b"demo-desk\n", env=self.env, check=True, stdout=subprocess.DEVNULL)

    def _start_screen(self):
        if self.args.display:
            # Another screen on that number would get this soak's key events.
            if os.path.exists(f"/tmp/.X{self.args.display.lstrip(':')}-lock"):
                raise Failure(f"the display {self.args.display} is taken")
            command = ["Xvfb", self.args.display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"]
            self._spawn(command, "xvfb.log")
            self.env["DISPLAY"] = self.args.display
        else:
            read_end, write_end = os.pipe()
            command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                       "-noreset"]
            self._spawn(command, "xvfb.log", pass_fds=(write_end,))
            os.close(write_end)
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure("Xvfb gave no display number")
                number += chunk
            os.close(read_end)
            self.env["DISPLAY"] = ":" + number.decode().strip()
        wait_for("the X screen", lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                 20, 0.2)
        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_for("openbox", lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True, text=True).stdout, 20)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        subprocess.run([SOURCE / "tests/support/mariadb-server", "stop", self.db_dir], stdout=subprocess.DEVNULL)

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout.strip()


class Desk:
    """The real velmora in the demo's folders, with the heap probe or under heaptrack."""

    def __init__(self, demo, heaptrack):
        self.demo = demo
        env = dict(demo.env)
        bin_dir = demo.build / "bin"
        command = [str(bin_dir / "velmora")]
        self.probe = None
        if heaptrack:
            command = ["heaptrack", "-o", str(demo.work / "heaptrack.velmora"), *command]
        else:
            self.probe = demo.work / "heap-probe"
            os.mkfifo(self.probe)
            os.mkfifo(str(self.probe) + ".answer")
            env["LD_PRELOAD"] = str(bin_dir / "desk_heap_probe.so")
            env["VELMORA_HEAP_PROBE"] = str(self.probe)
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=open(demo.work / "velmora.log", "wb"), stderr=subprocess.STDOUT,
                                        preexec_fn=ends_with_parent)
        demo.processes.append(self.process)

        def window():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "velmora"], env=demo.env,
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        self.window = wait_for("the velmora window", window, 300 if heaptrack else 60, 0.2)
        self.pid = int(demo.xdotool("getwindowpid", self.window))
        demo.xdotool("windowactivate", "--sync", self.window)
        # The stored settings are read after the window shows; an HN typed before that finds
        # no database. heaptrack slows the start-up several times over.
        time.sleep(15.0 if heaptrack else 2.0)

    def sample(self):
        status = pathlib.Path(f"/proc/{self.pid}/status").read_text()

        def kb(field):
            return int(re.search(rf"^{field}:\s+(\d+) kB", status, re.MULTILINE).group(1))
        figures = {
            "rss": kb("VmRSS"),
            "anon": kb("RssAnon"),
            "fds": len(os.listdir(f"/proc/{self.pid}/fd")),
            "threads": len(os.listdir(f"/proc/{self.pid}/task")),
        }
        if self.probe:
            # Opened for reading and writing, so that select() waits for the answer rather than
            # seeing an end before the probe opens its side.
            answer = os.open(str(self.probe) + ".answer", os.O_RDWR | os.O_NONBLOCK)
            # Not blocking: a desk without the probe fails here instead of hanging the soak.
            try:
                request = os.open(self.probe, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                raise Failure(f"the heap probe does not answer in the desk: {e}")
            os.write(request, b"?")
            os.close(request)
            text = b""
            deadline = time.monotonic() + 10
            while not text.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise Failure("the heap probe gave no answer")
                if select.select([answer], [], [], 1)[0]:
                    text += os.read(answer, 256)
            os.close(answer)
            words = text.decode().split()
            values = dict(zip(words[0::2], words[1::2]))
            figures["heap"] = int(values["in_use"]) // 1024
            figures["free"] = int(values["free"]) // 1024
            figures["arenas"] = int(values["arenas"])
        return figures


class Operator:
    """Key events as an operator types them."""

    def __init__(self, demo, delay_ms, patience):
        self.demo = demo
        self.delay = str(delay_ms)
        # How many times slower than usual the desk answers (heaptrack: several).
        self.patience = patience

    def key(self, *keys):
        self.demo.xdotool("key", "--delay", self.delay, *keys)

    def type(self, text):
        self.demo.xdotool("type", "--delay", self.delay, text)

    def pictures(self):
        return sorted(glob.glob(str(self.demo.pictures / "*.jpg")))

    def received(self):
        return sorted(glob.glob(str(self.demo.uploads / "*.json")))

    def lookup(self, hn):
        self.key("ctrl+a")
        self.type(hn)

    def upload(self):
        """F2, F2, card number, Enter, "ตกลง": the picture is taken, arrives and is gone again."""
        before = len(self.received())
        time.sleep(0.3 * self.patience)  # the name of the HN just typed is on screen
        self.key("F2")
        # The second F2 takes the picture once the camera runs; a press while it still opens
        # is let go, so press again until the picture is there.
        picture = None
        for _ in range(10):
            time.sleep(0.5 * self.patience)
            self.key("F2")
            try:
                picture = wait_for("the picture", self.pictures, 2 * self.patience)
                break
            except Failure:
                continue
        if not picture:
            raise Failure("no picture after ten presses of F2")
        time.sleep(0.2 * self.patience)  # the focus moves to the card number with the picture
        self.type(CARD)
        self.key("Return")
        wait_for("the upload at the receiver", lambda: len(self.received()) > before, 30 * self.patience)
        # The desk drops the outbox's copy when the answer arrives, right before it raises the
        # success alert; an Enter before that would go to the card number and send again.
        wait_for("the answer at the desk", lambda: not glob.glob(str(self.demo.outbox / "*")), 30 * self.patience)
        time.sleep(0.2 * self.patience)
        self.key("Return")
        # "ตกลง" readies the screen: the delivered picture goes once it is off the screen.
        wait_for("the picture to go after ตกลง", lambda: not self.pictures(), 10 * self.patience)


def report_line(cycle, uploads, figures, has_heap):
    line = f"{cycle:>7} {uploads:>7} {figures['rss']:>9} {figures['anon']:>9}"
    if has_heap:
        line += f" {figures['heap']:>9} {figures['free']:>9} {figures['arenas']:>6}"
    return line + f" {figures['fds']:>5} {figures['threads']:>7}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cycles", type=int, default=1000, help="HNs typed (default 1000)")
    parser.add_argument("--upload-every", type=int, default=10, help="an upload every N cycles, 0 for none")
    parser.add_argument("--report-every", type=int, default=100)
    parser.add_argument("--display", help="the X display to make, e.g. :90 (default: a free one)")
    parser.add_argument("--heaptrack", action="store_true", help="run the desk under heaptrack")
    parser.add_argument("--delay", type=int, default=30, help="milliseconds between key events")
    parser.add_argument("--build", default=str(SOURCE / "build"))
    parser.add_argument("--work", default=str(SOURCE / "build/soak"))
    args = parser.parse_args()

    hns = demo_hns()
    demo = Demo(args)
    try:
        demo.start()
        desk = Desk(demo, args.heaptrack)
        operator = Operator(demo, args.delay, 5 if args.heaptrack else 1)
        has_heap = desk.probe is not None
        header = f"{'cycle':>7} {'uploads':>7} {'rss kB':>9} {'anon kB':>9}"
        if has_heap:
            header += f" {'heap kB':>9} {'free kB':>9} {'arenas':>6}"
        print(header + f" {'fds':>5} {'threads':>7}", flush=True)
        time.sleep(1.0)
        samples = [(0, 0, desk.sample())]
        print(report_line(0, 0, samples[0][2], has_heap), flush=True)
        uploads = 0
        sent = {}
        started = time.monotonic()
        for cycle in range(1, args.cycles + 1):
            hn = hns[cycle % len(hns)]
            operator.lookup(hn)
            if args.upload_every and cycle % args.upload_every == 0:
                operator.upload()
                uploads += 1
                sent[hn] = sent.get(hn, 0) + 1
            else:
                time.sleep(0.1)
            if cycle % args.report_every == 0:
                time.sleep(1.0)  # the last lookups and the alert's animation end
                figures = desk.sample()
                samples.append((cycle, uploads, figures))
                print(report_line(cycle, uploads, figures, has_heap), flush=True)
        elapsed = time.monotonic() - started

        # What the run must have left: each upload with its own HN, no picture, no outbox file.
        received = {}
        for path in operator.received():
            hn = json.loads(pathlib.Path(path).read_text(encoding="utf-8"))["hn"]
            received[hn] = received.get(hn, 0) + 1
        leftovers = operator.pictures() + sorted(glob.glob(str(demo.outbox / "*")))
        print(f"\n{args.cycles} HNs, {uploads} uploads in {elapsed:.0f} s; uploads received by HN match: "
              f"{received == sent}; files left: {len(leftovers)}")
        if len(samples) >= 3:
            (c0, u0, first), (c1, u1, last) = samples[1], samples[-1]
            cycles, ups = c1 - c0, u1 - u0
            for name in ("rss", "anon", "heap"):
                if name not in first:
                    continue
                grown = last[name] - first[name]
                text = f"{name:>5}: {grown:+d} kB from cycle {c0} to {c1}, {grown * 1000 / cycles:+.0f} kB per 1000 HNs"
                if ups:
                    text += f", {grown / ups:+.1f} kB per upload if all of it were the uploads'"
                print(text)
        if received != sent or leftovers:
            raise Failure(f"sent {sent}, received {received}, left {leftovers}")
        if desk.process.poll() is not None:
            raise Failure(f"velmora ended with {desk.process.returncode}")
    except Failure:
        # What the screen showed when the run lost its way.
        subprocess.run(["import", "-window", "root", str(demo.work / "failure.png")], env=demo.env,
                       capture_output=True)
        print(f"desk_soak: the screen at the failure: {demo.work / 'failure.png'}", file=sys.stderr)
        raise
    finally:
        demo.stop()


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print(f"desk_soak: {e}", file=sys.stderr)
        sys.exit(1)
