#!/usr/bin/env python3
"""The Windows desk under Wine, from outside (see desk_session.py).

    desk_test.py smoke --desk <folder> --probe <window_probe.exe> --work <folder>
        velmora.exe from the desk folder in a new prefix with an empty profile: every DLL it
        loads at start comes from the desk folder or from Windows itself, none is missing, the
        window shows with the view as a true child filling its client area, and closing it
        through the window manager ends the process with 0.

    desk_test.py task --desk <folder> --probe <window_probe.exe> --work <folder>
                      --database <fixture folder> --receiver <demo/upload/serve> --dpi 96|144
                      --typist <unicode_typist.exe> --artifacts <folder>
        the whole desk task by keyboard only: the settings screen first, the connection typed
        (its password in Thai) and "Test & Save" with Enter against the fixture's MariaDB, the
        success alert, the home screen, an HN typed, the test-pattern camera opened and a
        picture taken with F2, the card number and Enter, the success alert; the receiver holds
        the captured picture's exact bytes and the looked-up name; Alt+F4 ends the process with
        0; a restart opens the home screen with the settings read back through DPAPI and
        uploads a second time, its card number typed by --typist (unicode_typist.exe: every
        character on the one key VK_PACKET, each pressed before the one before is released, as
        a barcode scanner or an on-screen keyboard sends them). Typing is by the keys of a Thai
        desk's keyboard (US and Thai layouts). Screenshots of every step go to the artifacts
        folder.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from desk_session import Failure, Session, wait_for  # noqa: E402

API_KEY = "WineKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"
DB_USER = "velmora"
DB_PASSWORD = "รหัส-ทดสอบ-42"
DB_NAME = "velmora_test"
HN = "000012345"
CARD = "AB1234567"


def log(line):
    print(line, flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def probe(session, probe_exe):
    out = session.wine([str(probe_exe)], check=False).stdout.decode(errors="replace").replace("\r", "")
    top = re.search(r"^top (\w+) (\w+) client (\d+) (\d+) visible (\d) dpi (\d+)$", out, re.M)
    children = [dict(zip(("style", "exstyle", "x", "y", "width", "height", "visible", "caption"), m))
                for m in re.findall(r"^child (\w+) (\w+) at (-?\d+) (-?\d+) size (\d+) (\d+) visible (\d) caption (\d)$",
                                    out, re.M)]
    if not top:
        raise Failure("window_probe found no velmora window: " + out)
    return {"style": int(top[1], 16), "width": int(top[3]), "height": int(top[4]), "visible": top[5] == "1",
            "dpi": int(top[6])}, children


def check_view_is_child(session, probe_exe, dpi):
    """The engine's view: a visible child window, no caption or frame, exactly the client area."""
    WS_CHILD, WS_CAPTION, WS_THICKFRAME = 0x40000000, 0x00C00000, 0x00040000

    def settled():
        top, children = probe(session, probe_exe)
        visible = [c for c in children if c["visible"] == "1"]
        return (top, visible) if top["visible"] and visible else None

    top, children = wait_for("the view inside velmora's window", settled, 30)
    log(f"window: client {top['width']} x {top['height']} at {top['dpi']} dpi; children {children}")
    check(len(children) == 1, f"expected one visible child window (the view), found {children}")
    view = children[0]
    style = int(view["style"], 16)
    check(style & WS_CHILD, f"the view is not a child window (style {view['style']})")
    check((style & WS_CAPTION) != WS_CAPTION and not style & WS_THICKFRAME,
          f"the view has a caption or frame of its own (style {view['style']})")
    check((int(view["x"]), int(view["y"])) == (0, 0), f"the view is not at the client area's origin: {view}")
    check((int(view["width"]), int(view["height"])) == (top["width"], top["height"]),
          f"the view ({view['width']} x {view['height']}) does not fill the client area "
          f"({top['width']} x {top['height']})")
    # The application asks for a client area of 1300 x 750 logical pixels.
    expected = (round(1300 * dpi / 96), round(750 * dpi / 96))
    check((top["width"], top["height"]) == expected,
          f"client area {top['width']} x {top['height']}, expected {expected[0]} x {expected[1]}")


def close_and_wait(session, process, name):
    """Alt+F4 through the window manager; the process must end with 0."""
    session.find_window("velmora")
    session.key("alt+F4")
    try:
        code = process.wait(40)
    except subprocess.TimeoutExpired:
        raise Failure(f"{name}: velmora.exe did not exit within 40 s of Alt+F4")
    check(code == 0, f"{name}: velmora.exe exited with {code}")
    log(f"{name}: closed with Alt+F4, exit code 0")


def module_errors(session, log_name):
    text = (session.folder / f"{log_name}.log").read_text(errors="replace")
    return [line for line in text.splitlines()
            if "err:module" in line or "not found" in line.lower() or "Cannot load library" in line
            or "Could not load the Qt platform plugin" in line]


def smoke(args):
    session = Session(args.work, log=log)
    try:
        session.env["WINEDEBUG"] = "-all,err+module,+loaddll"
        velmora = session.start(pathlib.Path(args.desk) / "velmora.exe", log_name="velmora")
        session.find_window("velmora", timeout=90)
        check(velmora.poll() is None, "velmora.exe ended right after showing its window")
        session.env["WINEDEBUG"] = "-all"
        check_view_is_child(session, args.probe, 96)
        close_and_wait(session, velmora, "smoke")
        errors = module_errors(session, "velmora")
        check(not errors, "missing libraries:\n" + "\n".join(errors))
        # Every DLL that was loaded came from the desk folder or from Wine's own system folders.
        desk = str(pathlib.Path(args.desk).resolve()).replace("/", "\\").lower()
        loaded = re.findall(r'Loaded L"([^"]+)" at [0-9A-Fa-f]+: native',
                            (session.folder / "velmora.log").read_text(errors="replace"))
        check(loaded, "the loader reported no native DLL (was +loaddll lost?)")
        # Wine's trace doubles the backslashes.
        loaded = [p.replace("\\\\", "\\") for p in loaded]
        foreign = sorted({p for p in loaded if not p.lower().startswith("z:" + desk)
                          and not p.lower().startswith("c:\\windows\\")})
        check(not foreign, "DLLs loaded from outside the desk folder: " + ", ".join(foreign))
        log(f"smoke: {len(set(loaded))} native DLLs loaded, all from the desk folder")
    finally:
        session.close()


def write_configuration(session, upload_port):
    """The desk's configuration file (upload service and the test-pattern camera), where a desk
    keeps it: %LOCALAPPDATA%\\velmora\\velmora.conf. Answers the user's profile folder."""
    user = session.user_folder()
    config = user / "AppData/Local/velmora/velmora.conf"
    config.parent.mkdir(parents=True, exist_ok=True)
    config.write_text(f"uploadServiceBase=http://127.0.0.1:{upload_port}\nuploadApiKey={API_KEY}\n\n"
                      "[camera]\ntestPattern=true\n")
    return user


def type_connection(session, db_port):
    """The fixture's connection typed into the settings screen as it opens at the first start."""
    # The focus starts on "Test & Save"; Tab goes round to the back control, then to
    # "IP Server", and walks the inputs back to "Test & Save".
    session.key("Tab", "Tab")
    session.type("127.0.0.1")
    session.key("Tab", "ctrl+a")
    session.type(str(db_port))
    session.key("Tab")
    session.type(DB_USER)
    session.key("Tab")
    session.type(DB_PASSWORD)
    session.key("Tab")
    session.type(DB_NAME)


def check_fields(stored, picture_bytes=None):
    """The form fields the receiver stored beside a picture: the patient looked up and the card."""
    fields = json.loads(pathlib.Path(str(stored) + ".json").read_text())
    expected = {"hospcode": "10670", "hn": HN, "cid": CARD, "pname": "นาย", "fname": "สมชาย", "lname": "ใจดี",
                "picture_type": "image/jpeg"}
    for key, value in expected.items():
        check(fields.get(key) == value, f"receiver field {key}: {fields.get(key)!r}, expected {value!r}")
    if picture_bytes is not None:
        check(fields.get("picture_bytes") == len(picture_bytes), "receiver: picture size differs")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def task(args):
    artifacts = pathlib.Path(args.artifacts)
    # Only this run's screenshots: no failure shown from an earlier run.
    shutil.rmtree(artifacts, ignore_errors=True)
    db_port = int((pathlib.Path(args.database) / "port").read_text().strip())
    session = Session(args.work, dpi=args.dpi, log=log)
    receiver = None
    shot = [0]

    def screenshot(step):
        shot[0] += 1
        session.screenshot(artifacts / f"{shot[0]:02d}-{step}.png")

    try:
        uploads = pathlib.Path(args.work) / "uploads"
        port = free_port()
        receiver = subprocess.Popen([args.receiver, str(port), str(uploads)],
                                    env=dict(os.environ, VELMORA_DEMO_API_KEY=API_KEY),
                                    stdout=subprocess.DEVNULL, stderr=open(pathlib.Path(args.work) / "receiver.log", "wb"),
                                    start_new_session=True)
        session.processes.append(receiver)
        wait_for("the upload receiver", lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 30)

        user = write_configuration(session, port)
        store = user / "AppData/Roaming/org.velmora/velmora/secure_storage.dat"

        # ---- first start: nothing stored, the settings screen ----
        velmora = session.start(pathlib.Path(args.desk) / "velmora.exe", log_name="velmora-1")
        started = time.monotonic()
        session.find_window("velmora", timeout=90)
        log(f"window shown {time.monotonic() - started:.1f} s after the start")
        check_view_is_child(session, args.probe, args.dpi)
        time.sleep(2)
        screenshot("settings-opened")

        type_connection(session, db_port)
        screenshot("settings-typed")
        session.key("Tab")
        screenshot("save-focused")
        session.key("Return")
        wait_for("the settings stored through DPAPI", store.exists, 30)
        time.sleep(1.5)
        screenshot("settings-saved-alert")
        session.key("Return")
        time.sleep(2)
        screenshot("home-with-banner")

        # ---- the patient, the picture, the upload ----
        session.type(HN)
        session.key("Return")
        time.sleep(3)
        screenshot("patient-found")
        session.key("F2")
        time.sleep(3)
        screenshot("camera-open")
        session.key("F2")
        pictures = lambda: sorted(user.glob("AppData/Local/**/CAP_*.jpg"))  # noqa: E731
        picture = wait_for("the captured picture", pictures, 30)[0]
        time.sleep(0.5)
        picture_bytes = picture.read_bytes()
        check(picture_bytes.startswith(b"\xff\xd8\xff"), f"{picture} is not a JPEG")
        screenshot("picture-taken")
        session.type(CARD)
        screenshot("card-typed")
        session.key("Return")
        stored = wait_for("the upload at the receiver",
                          lambda: sorted(uploads.glob("*.jpg")) if len(list(uploads.glob("*.json"))) >= 1 else None, 60)
        time.sleep(1)
        screenshot("upload-succeeded-alert")
        check(len(stored) == 1, f"expected one picture at the receiver, found {stored}")
        check(stored[0].read_bytes() == picture_bytes, "the stored picture differs from the captured one")
        check_fields(stored[0], picture_bytes)
        session.key("Return")
        time.sleep(1.5)
        screenshot("next-patient")
        close_and_wait(session, velmora, "first run")

        # ---- restart: the home screen, with the settings read back through DPAPI ----
        velmora = session.start(pathlib.Path(args.desk) / "velmora.exe", log_name="velmora-2")
        session.find_window("velmora", timeout=90)
        time.sleep(2.5)
        screenshot("restart-home")
        session.type(HN)
        session.key("Return")
        time.sleep(3)
        session.key("F2")
        time.sleep(3)
        session.key("F2")
        time.sleep(2)
        # The card number as a barcode scanner in Unicode mode sends it.
        session.wine([str(args.typist), CARD])
        time.sleep(0.5)
        screenshot("restart-card-scanned")
        session.key("Return")
        second = wait_for("the second upload at the receiver",
                          lambda: [p for p in sorted(uploads.glob("*.jpg")) if p not in stored
                                   and pathlib.Path(str(p) + ".json").exists()], 60)
        time.sleep(1)
        screenshot("restart-upload-succeeded")
        check(len(second) == 1, f"expected one more picture at the receiver, found {second}")
        check_fields(second[0])
        session.key("Return")
        close_and_wait(session, velmora, "second run")
        for name in ("velmora-1", "velmora-2"):
            text = (session.folder / f"{name}.log").read_text(errors="replace")
            check("Unhandled failure" not in text, f"{name}: an unhandled failure was logged:\n{text[-3000:]}")
        log("task: settings, lookup, picture and upload by keyboard; restart on the home screen")
    except Failure:
        screenshot("at-the-failure")
        raise
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("smoke", "task"))
    parser.add_argument("--desk", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--database")
    parser.add_argument("--receiver")
    parser.add_argument("--typist")
    parser.add_argument("--dpi", type=int, default=96)
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    try:
        smoke(args) if args.mode == "smoke" else task(args)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
