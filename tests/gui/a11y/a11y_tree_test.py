#!/usr/bin/python3
"""velmora as a screen reader or a GUI test tool sees it, through AT-SPI.

The test makes a desktop of its own (Xvfb, a private D-Bus session bus holding nothing but the
accessibility bus launcher, so no keyring or other session service answers), runs the real
velmora in it twice and reads its accessibility tree:

1. empty settings store: the settings screen opens over the home screen. The validator
   messages, the connection values and the success alert are handled through the tree only
   (text interface, actions).
2. with the settings stored by the first run: the home screen, a patient lookup typed through
   the accessibility bus's key synthesis, the test-pattern camera opened and a picture taken
   through actions.

Each screen is checked against a table of expected names, roles, descriptions and states; the
success alert also by the events a screen reader is told (it shows, it takes the focus).

Usage: a11y_tree_test.py VELMORA DB_DIR
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

INSIDE = "VELMORA_A11Y_INSIDE"
TIMEOUT = 20.0


def ends_with_parent():
    """Child set-up: a test that is killed takes its servers and velmora with it."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


# ---- the private desktop -------------------------------------------------------------------

SESSION_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_xvfb(tmp):
    """Starts Xvfb on a free display; returns (process, display)."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x900x24", "-nolisten", "tcp", "-auth", "/dev/null"],
        pass_fds=(write_fd,), preexec_fn=ends_with_parent, stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
    os.close(write_fd)
    with os.fdopen(read_fd) as r:
        number = r.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def start_session_bus(tmp):
    """Starts a session bus with no service files; returns (process, address)."""
    conf = os.path.join(tmp, "session.conf")
    with open(conf, "w") as f:
        f.write(SESSION_CONF.format(dir=tmp))
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + conf, "--print-address=1"],
                           preexec_fn=ends_with_parent,
                           stdout=subprocess.PIPE, stderr=open(os.path.join(tmp, "dbus.log"), "w"), text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    return bus, address


def wait_for_name(env, name):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                             env=env, capture_output=True, text=True)
        if "boolean true" in out.stdout:
            return
        time.sleep(0.05)
    raise RuntimeError(name + " did not appear on the session bus")


def outside(argv):
    tmp = tempfile.mkdtemp(prefix="velmora-a11y-")
    children = []
    try:
        xvfb, display = start_xvfb(tmp)
        children.append(xvfb)
        bus, address = start_session_bus(tmp)
        children.append(bus)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "AT_SPI", "WAYLAND_"))}
        env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=tmp)
        env.pop("XAUTHORITY", None)
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"],
                                    preexec_fn=ends_with_parent,
                                    env=env, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(tmp, "at-spi.log"), "w"))
        children.append(launcher)
        wait_for_name(env, "org.a11y.Bus")
        env[INSIDE] = tmp
        code = subprocess.run([sys.executable, os.path.abspath(__file__)] + argv[1:], env=env,
                              preexec_fn=ends_with_parent).returncode
        if code:
            for log in ("xvfb.log", "dbus.log", "at-spi.log"):
                with open(os.path.join(tmp, log)) as text:
                    print(f"--- {log}\n{text.read()}", end="")
        return code
    finally:
        for child in reversed(children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__" and INSIDE not in os.environ:
    sys.exit(outside(sys.argv))


# ---- inside the private desktop ------------------------------------------------------------

import pyatspi  # noqa: E402  (needs the private buses set up above)
from gi.repository import GLib  # noqa: E402

# What a screen reader is told, as (event, role, name, detail), recorded while the test waits.
EVENTS = []


def record(event):
    try:
        EVENTS.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))
    except Exception:  # the source went away meanwhile
        pass


def pause(seconds):
    """Sleeps while delivering the bus's events to record()."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.005)


ROLE = {
    "alert": pyatspi.ROLE_ALERT,
    "button": pyatspi.ROLE_PUSH_BUTTON,
    "text": pyatspi.ROLE_TEXT,
    "password": pyatspi.ROLE_PASSWORD_TEXT,
    "label": pyatspi.ROLE_LABEL,
    "image": pyatspi.ROLE_IMAGE,
    "progress": pyatspi.ROLE_PROGRESS_BAR,
    "combo": pyatspi.ROLE_COMBO_BOX,
}


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed.append(what)
            print("FAIL: " + what, flush=True)
        return ok


def walk(root):
    stack = [root]
    while stack:
        o = stack.pop()
        yield o
        try:
            stack.extend(c for c in reversed(list(o)) if c is not None)
        except Exception:
            pass


def showing(o):
    return o.getState().contains(pyatspi.STATE_SHOWING)


def focused(o):
    return o.getState().contains(pyatspi.STATE_FOCUSED)


def snapshot(root):
    """Every object under root with its role and name, read in one walk (each read is a bus call)."""
    return [(o, o.getRole(), o.name) for o in walk(root)]


def find_all(root, role, name=None, only_showing=True, objects=None):
    return [o for o, r, n in (objects if objects is not None else snapshot(root))
            if (role == "any" or r == ROLE[role]) and (name is None or n == name)
            and (not only_showing or showing(o))]


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls the tree until probe() gives something true; raises with `what` otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # a widget went away while it was read
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        pause(0.05)


def eventually(f, what, probe, timeout=5):
    """A check that may need a moment to come true; a failure is recorded, not raised."""
    try:
        wait_for(what, probe, timeout)
        return f.check(True, what)
    except AssertionError:
        return f.check(False, "never: " + what)


def the_one(root, role, name, only_showing=True):
    return wait_for(f"one {role} named {name!r}",
                    lambda: (lambda m: m[0] if len(m) == 1 else None)(find_all(root, role, name, only_showing)))


def press(o):
    action = o.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    raise AssertionError(f"{o.name!r} has no Press action")


def names_of(root, role, objects=None):
    return sorted({o.name for o in find_all(root, role, objects=objects)})


def check_table(f, root, screen, table):
    """Each row: role, name, description (None: any), required states, value (None: no check)."""
    objects = snapshot(root)
    for role, name, description, states, value in table:
        found = find_all(root, role, name, only_showing="showing" in states, objects=objects)
        what = f"{screen}: {role} {name!r}"
        if not f.check(len(found) == 1,
                       f"{what}: found {len(found)}; {role}s there: {names_of(root, role, objects)}"):
            continue
        o = found[0]
        if description is not None:
            f.check(o.description == description, f"{what}: description {o.description!r}, wanted {description!r}")
        for state in states:
            f.check(o.getState().contains(getattr(pyatspi, "STATE_" + state.upper())), f"{what}: not {state}")
        if value is not None:
            try:
                v = o.queryValue()
                got = (v.minimumValue, v.currentValue, v.maximumValue)
            except NotImplementedError:
                got = None
            f.check(got is not None and got[0] <= got[1] <= got[2] and got[1] == value,
                    f"{what}: value {got}, wanted {value}")


class Velmora:
    """The real velmora, run in the private desktop with a home folder of the test's own."""

    def __init__(self, program, home):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        self.process = subprocess.Popen([program], env=env, preexec_fn=ends_with_parent)
        self.app = wait_for("velmora on the accessibility bus", self._find)

    def _find(self):
        for a in pyatspi.Registry.getDesktop(0):
            if a is not None and a.get_process_id() == self.process.pid:
                return a
        return None

    def focused_object(self):
        found = [o for o in walk(self.app) if focused(o) and o.getRole() != pyatspi.ROLE_FILLER]
        return found[0] if len(found) == 1 else None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def db_port(db_dir):
    with open(os.path.join(db_dir, "port")) as port:
        return port.read().strip()


# What the operator sees, as assistive technology must find it.
SETTINGS_SCREEN = [
    ("button", "Back", None, ["focusable", "showing"], None),
    ("label", "Connection Setting", None, ["showing"], None),
    ("label", "MySQL Connector", None, ["showing"], None),
    ("text", "IP Server", None, ["focusable", "showing"], None),
    ("text", "Port", None, ["focusable", "showing"], None),
    ("text", "Username", None, ["focusable", "showing"], None),
    ("password", "Password", None, ["focusable", "showing"], None),
    ("text", "Database Name", None, ["focusable", "showing"], None),
    ("button", "Test & Save Setting", None, ["focused", "showing"], None),
]

VALIDATOR_MESSAGES = [
    ("text", "IP Server", "Please enter your IP Server."),
    ("text", "Port", ""),  # holds 3306: no message, no relation
    ("text", "Username", "Please enter your username."),
    ("password", "Password", "Please enter your password."),
    ("text", "Database Name", "Please enter your database name."),
]

HOME_SCREEN = [
    ("button", "ตั้งค่าการเชื่อมต่อ", "Connection Setting", ["focusable", "showing"], None),
    ("label", "Velmora", None, ["showing"], None),
    ("label", "10670 โรงพยาบาลทดสอบเวลโมรา", None, ["showing"], None),
    ("label", "หน่วยบริการที่ให้บริการ", None, ["showing"], None),
    # Named by what it chooses; the level chosen is its text.
    ("combo", "ความละเอียดของภาพ", None, ["focusable", "showing"], None),
    ("button", "เปิดกล้อง", None, ["focusable", "showing"], None),
    ("image", "ยังไม่มีภาพ", None, ["showing"], None),
    ("button", "ถ่ายภาพ", None, ["focusable", "showing"], None),
    ("text", "หมายเลข HN", None, ["focusable", "showing"], None),
    ("text", "หมายเลขบัตรต่างด้าว", None, ["focusable", "showing"], None),
    # Hidden until an upload runs, and named and valued all the same.
    ("progress", "ความคืบหน้าการอัพโหลด", None, [], 0.0),
    ("label", "ไม่พบข้อมูลบุคคลนี้ในฐานข้อมูลของท่าน โปรดตรวจสอบ", None, ["showing"], None),
    ("button", "Authentication", None, ["focused", "showing"], None),
]

CAMERA_OPEN = [
    ("button", "ปิดกล้อง", None, ["showing"], None),
    ("any", "ภาพจากกล้อง", None, ["showing"], None),
]

PICTURE_TAKEN = [
    ("image", "ภาพที่ถ่ายไว้", None, ["showing"], None),
]



def first_run(f, program, home, db_dir):
    """Empty store: the settings screen, its validator messages and the success alert."""
    v = Velmora(program, home)
    try:
        app = v.app
        save = the_one(app, "button", "Test & Save Setting")
        eventually(f, "settings screen: the focus on the save button at start", lambda: focused(save))
        check_table(f, app, "settings screen", SETTINGS_SCREEN)
        f.check(the_one(app, "text", "Port").queryText().getText(0, -1) == "3306", "port not filled with 3306")

        # Empty inputs: each message is the description of its input and labels it.
        press(save)
        for role, name, message in VALIDATOR_MESSAGES:
            what = f"settings screen: {name!r} after an empty save"
            field = the_one(app, role, name)
            if message:
                wait_for(what + ": the message", lambda: find_all(app, "label", message), 5)
            f.check(field.description == message, f"{what}: description {field.description!r}, wanted {message!r}")
            labels = [r.getTarget(i) for r in field.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY for i in range(r.getNTargets())]
            f.check([o.name for o in labels] == ([message] if message else []),
                    f"{what}: labelled by {[o.name for o in labels]}")
            for label in labels:
                back = [r.getTarget(i) for r in label.getRelationSet()
                        if r.getRelationType() == pyatspi.RELATION_LABEL_FOR for i in range(r.getNTargets())]
                f.check([o.name for o in back] == [name], f"{what}: its message labels {[o.name for o in back]}")

        # The connection values through the text interface only, then the save by its action.
        for role, name, value in [("text", "IP Server", "127.0.0.1"), ("text", "Port", db_port(db_dir)),
                                  ("text", "Username", "velmora"), ("password", "Password", "รหัส-ทดสอบ-42"),
                                  ("text", "Database Name", "velmora_test")]:
            f.check(the_one(app, role, name).queryEditableText().setTextContents(value), f"{name}: text not set")
        EVENTS.clear()
        press(save)
        alert = the_one(app, "alert", "การเชื่อมต่อสำเร็จ")
        # Announced: the alert, by its role and title, appears and takes the focus.
        for event in ("object:state-changed:showing", "object:state-changed:focused"):
            eventually(f, f"success alert: {event} told", lambda: (event, "alert", "การเชื่อมต่อสำเร็จ", 1) in EVENTS)
        f.check(alert.description == "โรงพยาบาลทดสอบเวลโมรา สำเร็จการตั้งค่าเชื่อมต่อแล้ว?",
                f"success alert: description {alert.description!r}")
        ok = the_one(alert, "button", "ตกลง")
        f.check(len(find_all(alert, "button", "ปิด")) == 1,
                f"success alert: close control; buttons there: {names_of(alert, 'button')}")
        # A screen reader announces an alert as the focus moves into it.
        eventually(f, "success alert: the focus on its ตกลง", lambda: focused(ok))
        press(ok)
        wait_for("the alert and the settings screen to close",
                 lambda: not find_all(app, "alert") and not find_all(app, "button", "Test & Save Setting"))
    finally:
        v.stop()


def second_run(f, program, home):
    """Stored settings: the home screen, a lookup typed through the bus, the camera by actions."""
    v = Velmora(program, home)
    try:
        app = v.app
        wait_for("the banner", lambda: find_all(app, "label", "10670 โรงพยาบาลทดสอบเวลโมรา"))
        # The cameras are listed once the window has been painted: the camera row comes later.
        wait_for("the camera list", lambda: find_all(app, "combo", "ความละเอียดของภาพ"))
        # The home screen puts the focus on Authentication; activating the window keeps it there.
        eventually(f, "home screen: the focus on Authentication at start",
                   lambda: v.focused_object() and v.focused_object().name.strip() == "Authentication")
        check_table(f, app, "home screen", HOME_SCREEN)

        # The lookup: focus the HN input by its action, type through the bus's key synthesis.
        hn = the_one(app, "text", "หมายเลข HN")
        hn.queryComponent().grabFocus()
        eventually(f, "home screen: the focus in the HN input by its action", lambda: focused(hn))
        for digit in "000012345":
            pyatspi.Registry.generateKeyboardEvent(ord(digit), None, pyatspi.KEY_SYM)
        wait_for("the patient's name", lambda: find_all(app, "label", "นายสมชาย ใจดี"))
        f.check(hn.queryText().getText(0, -1) == "000012345", "HN input: typed digits missing")

        # The test-pattern camera, opened and a picture taken by the buttons' actions.
        press(the_one(app, "button", "เปิดกล้อง"))
        wait_for("the camera preview", lambda: find_all(app, "any", "ภาพจากกล้อง"))
        check_table(f, app, "camera open", CAMERA_OPEN)
        press(the_one(app, "button", "ถ่ายภาพ"))
        wait_for("the picture taken", lambda: find_all(app, "image", "ภาพที่ถ่ายไว้"))
        check_table(f, app, "picture taken", PICTURE_TAKEN)
    finally:
        v.stop()


def main(argv):
    program, db_dir = argv[1], argv[2]
    pyatspi.Registry.registerEventListener(record, "object:state-changed:showing", "object:state-changed:focused")
    home = os.path.join(os.environ[INSIDE], "home")
    os.makedirs(home + "/config/velmora")
    with open(home + "/config/velmora/velmora.conf", "w") as conf:
        conf.write("[camera]\ntestPattern=true\n")
    f = Failures()
    for step in (lambda: first_run(f, program, home, db_dir), lambda: second_run(f, program, home)):
        try:
            step()
        except AssertionError as e:
            f.check(False, str(e))
    print(f"{f.passed} passed, {len(f.failed)} failed")
    return 1 if f.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
