#!/usr/bin/python3
"""Quill as a screen reader sees it, over AT-SPI.

The real program runs under an X server of its own (Xvfb) with a session bus
and an accessibility bus of the test's own, against a scripted IRC server on
loopback. Through pyatspi the test walks the program's accessible tree: the tab
strip and its tabs, the chat view's lines and their text, the announcement of
a new line and the bounded summary of a burst, and the Preferences sheet's
fields by their labels. Every wait is for a condition and bounded in time; the
program, the buses, the X server and the temporary folder go at the end, also
on failure.

    accessibility_tree.py PROGRAM
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CHANNEL = "#a11y"
NICK = "reader"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Server:
    """One client: the welcome, its joins; then lines sent on request."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.joined = threading.Event()
        self.conn = None
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        conn.settimeout(0.5)
        self.conn = conn
        buf = b""
        nick = NICK
        while not self.stop.is_set():
            try:
                data = conn.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                words = line.strip().decode(errors="replace").split(" ")
                command = words[0].upper()
                if command == "NICK" and len(words) > 1:
                    nick = words[1]
                elif command == "USER":
                    self.send(":srv 001 %s :Welcome" % nick)
                elif command == "PING":
                    self.send(":srv PONG srv %s" % " ".join(words[1:]))
                elif command == "JOIN" and len(words) > 1:
                    self.send(":%s!u@h JOIN %s" % (nick, words[1]))
                    self.send(":srv 353 %s = %s :%s ann bob" % (nick, words[1], nick))
                    self.send(":srv 366 %s %s :End" % (nick, words[1]))
                    self.joined.set()

    def send(self, *lines):
        data = "".join(line + "\r\n" for line in lines).encode()
        with self.lock:
            self.conn.sendall(data)

    def say(self, *texts):
        self.send(*[":ann!u@h PRIVMSG %s :%s" % (CHANNEL, text) for text in texts])

    def close(self):
        self.stop.set()
        self.listener.close()
        if self.conn is not None:
            self.conn.close()
        self.thread.join(5)


def wait_for(predicate, timeout, what, pump=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pump is not None:
            pump()
        value = predicate()
        if value:
            return value
        time.sleep(0.02)
    fail("timed out: " + what)


def start(argv, env, **kwargs):
    return subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def write_settings(root, port):
    os.makedirs(os.path.join(root, "quill"), mode=0o700)
    path = os.path.join(root, "quill", "registry")
    with open(path, "w") as f:
        f.write("[Software\\Quill]\n")
        f.write('Nick = string "%s"\nUser = string "%s"\nFullName = string "Reader"\n' %
                (NICK, NICK))
        f.write('Server0 = string "127.0.0.1"\nPort0 = number %d\naserv = number 0\n' % port)
        f.write('jcmd0 = string "/join %s"\n' % CHANNEL)
        f.write("end\n")
    os.chmod(path, 0o600)


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=20, check=False).stdout.decode()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "dbus-daemon"):
        if shutil.which(tool) is None:
            fail("%s is missing (scripts/install-deps.sh)" % tool)
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.access(launcher, os.X_OK):
        fail("at-spi2-core is missing (scripts/install-deps.sh)")

    root = tempfile.mkdtemp(prefix="quill-a11y-")
    procs = []
    server = None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # The whole run is bounded below ctest's own limit, so that the clean-up
    # below always runs.
    signal.signal(signal.SIGALRM, lambda *_: fail("the run took longer than 150 s"))
    signal.alarm(150)
    try:
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=root,
                   XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_RUNTIME_DIR=os.path.join(root, "run"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                     "QT_QPA_PLATFORM"):
            env.pop(name, None)

        # An X server on a free display: it writes the number it took.
        read_fd, write_fd = os.pipe()
        xvfb = start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "480x800x24",
                      "-nolisten", "tcp"], env, pass_fds=(write_fd,),
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        env["DISPLAY"] = ":" + number

        # The session bus, then the accessibility bus and its registry.
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            fail("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        procs.append(start([launcher, "--launch-immediately"], env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def bus_ready():
            return subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0
        wait_for(bus_ready, 30, "the accessibility bus")
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})

        import pyatspi  # noqa: E402 (reads the buses of the environment set above)
        from gi.repository import GLib  # noqa: E402

        context = GLib.MainContext.default()

        def pump():
            while context.iteration(False):
                pass

        announcements = []

        def on_event(event):
            try:
                if event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    announcements.append(event.source.name)
            except Exception:  # an object gone meanwhile
                pass
        pyatspi.Registry.registerEventListener(on_event, "object:state-changed:showing")

        server = Server()
        write_settings(root, server.port)
        quill_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        err_path = os.path.join(root, "stderr")
        with open(err_path, "wb") as err:
            quill = start([program], quill_env, stdout=subprocess.DEVNULL, stderr=err)
        procs.append(quill)

        def application():
            if quill.poll() is not None:
                fail("the program ended at start")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.name.lower() == "quill":
                    return app
            return None
        app = wait_for(application, 30, "the program on the accessibility bus (%r)" % [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None], pump)

        def find(node, predicate, depth=0):
            """The first object at or below node that predicate accepts; an
            object that goes away while it is read counts as not there."""
            if node is None or depth > 30:
                return None
            try:
                if predicate(node):
                    return node
                children = list(node)
            except Exception:
                return None
            for child in children:
                found = find(child, predicate, depth + 1)
                if found is not None:
                    return found
            return None

        def find_all(node, predicate, out, depth=0):
            if node is None or depth > 30:
                return out
            try:
                if predicate(node):
                    out.append(node)
                if node.getRole() == pyatspi.ROLE_LIST and node.childCount > 50:
                    return out  # a chat view's lines hold no fields
                for child in node:
                    find_all(child, predicate, out, depth + 1)
            except Exception:
                pass
            return out

        # Connect as a user would: Menu > Server > Connect from the keyboard.
        window = wait_for(lambda: xdotool(env, "search", "--onlyvisible", "--name",
                                          "^Quill$").split(), 30, "the window")[0]
        deadline = time.monotonic() + 60
        while not server.joined.is_set() and time.monotonic() < deadline:
            xdotool(env, "windowfocus", "--sync", window)
            xdotool(env, "key", "--delay", "60", "F2", "Down", "Down", "Down", "Down", "Down",
                    "Right", "Return")
            server.joined.wait(3)
        if not server.joined.is_set():
            fail("the program did not connect and join")

        # The tab strip and its tabs.
        def tabs():
            strip = find(app, lambda n: n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and
                         n.name == "Tabs")
            if strip is None:
                return None
            names = [tab.name for tab in strip]
            return (strip, names) if names == ["System", CHANNEL] else None
        strip, names = wait_for(tabs, 30, "a tab strip with the tabs System and " + CHANNEL, pump)
        selected = [tab.name for tab in strip if tab.getState().contains(pyatspi.STATE_SELECTED)]
        if selected != [CHANNEL]:
            fail("the selected tab is %r, not %s" % (selected, CHANNEL))

        # The soft keys and the input line by their names.
        for role, name in ((pyatspi.ROLE_PUSH_BUTTON, "Commands"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Menu"), (pyatspi.ROLE_TEXT, "Message")):
            if find(app, lambda n: n.getRole() == role and n.name == name) is None:
                fail("no %s named %s" % (pyatspi.Role(role), name))

        # A line for the hidden System tab marks it unread.
        server.send(":NickServ!s@h NOTICE %s :This nickname is registered." % NICK)
        wait_for(lambda: strip.getChildAtIndex(0).description == "unread", 30,
                 "the System tab described as unread", pump)

        def heard(count):
            """The announcements since the last clear tell of count lines or more."""
            total = 0
            for a in announcements:
                m = re.match(r"^(\d+) new messages in %s$" % re.escape(CHANNEL), a)
                total += int(m.group(1)) if m else 1
            return total >= count

        # The channel's view and its last three lines.
        announcements.clear()
        server.say("alpha one", "\x02bravo\x02 two", "charlie \x0304three")

        def channel_view():
            return find(app, lambda n: n.getRole() == pyatspi.ROLE_LIST and n.name == CHANNEL)
        view = wait_for(channel_view, 30, "the chat view of %s as a list" % CHANNEL, pump)
        wanted = ["alpha one", "bravo two", "charlie three"]

        def last_three():
            count = view.childCount
            if count < 3:
                return None
            lines = [view.getChildAtIndex(i).name for i in range(count - 3, count)]
            pattern = r"^ann \(\d\d?:\d\d(:\d\d)?( [AP]M)?\): %s$"
            if all(re.match(pattern % re.escape(w), line) for w, line in zip(wanted, lines)):
                return lines
            return None
        lines = wait_for(last_three, 30, "the last three lines' text (the view exposes %d lines)" %
                         view.childCount, pump)
        print("last three lines: %r" % lines)
        if "Lines" not in view.description or str(view.childCount) not in view.description:
            fail("the view does not describe the lines in view: %r" % view.description)

        # A new line is announced with its text, once the three before are told.
        wait_for(lambda: heard(3), 30, "the three lines told (heard %r)" % announcements, pump)
        announcements.clear()
        server.say("delta four")
        wait_for(lambda: any(a.endswith(": delta four") for a in announcements), 30,
                 "the announcement of a new line (heard %r)" % announcements, pump)

        # A burst is told as a count, not line by line.
        announcements.clear()
        burst = 60
        server.say(*["flood %d" % i for i in range(burst)])
        wait_for(lambda: heard(burst), 30, "the burst's announcements (heard %r)" % announcements, pump)
        if len(announcements) > 3:
            fail("%d announcements for a burst of %d lines: %r" %
                 (len(announcements), burst, announcements))
        print("burst told as: %r" % announcements)

        # The Preferences sheet: Menu > Preferences...; its first field has
        # the focus, and every field has its label as its name.
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", "--delay", "60", "F2", "Down", "Down", "Down", "Down", "Return")

        def sheet():
            return find(app, lambda n: n.getRole() == pyatspi.ROLE_PAGE_TAB_LIST and
                        any(t.name == "Server" for t in n))
        pages = wait_for(sheet, 30, "the Preferences sheet's pages", pump)
        dialog = find(app, lambda n: n.getRole() == pyatspi.ROLE_DIALOG and
                      n.name == "Preferences")
        if dialog is None:
            fail("no dialog named Preferences")

        def focused_field():
            found = find(dialog, lambda n: n.getState().contains(pyatspi.STATE_FOCUSED) and
                         n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY))
            return found if found is not None and found.name == "Nickname" else None
        wait_for(focused_field, 20, "the focus on the sheet's first field, Nickname", pump)
        field_roles = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_COMBO_BOX,
                       pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_CHECK_BOX)
        seen = {}
        page_names = [t.name for t in pages if t.getRole() == pyatspi.ROLE_PAGE_TAB]
        for index, page_name in enumerate(page_names):
            # Ctrl+Tab goes to the next page, as a keyboard user goes.
            if index > 0:
                xdotool(env, "key", "ctrl+Tab")

            def page_selected():
                tabs = sheet()
                # Qt marks the current page's tab focused, or selected.
                return tabs is not None and any(
                    t.name == page_name and (t.getState().contains(pyatspi.STATE_SELECTED) or
                                             t.getState().contains(pyatspi.STATE_FOCUSED))
                    for t in tabs)
            wait_for(page_selected, 20, "the page %s shown" % page_name, pump)

            def page_fields():
                fields = find_all(dialog, lambda n: n.getRole() in field_roles and
                                  n.getState().contains(pyatspi.STATE_SHOWING), [])
                return fields if fields else None
            fields = wait_for(page_fields, 20, "fields on the page %s" % page_name, pump)

            def labels(field):
                names = []
                for relation in field.getRelationSet():
                    if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                        names += [relation.getTarget(i).name
                                  for i in range(relation.getNTargets())]
                return names

            def label_of(field):
                # A combo box's name is its choice; its label is the relation.
                if field.getRole() == pyatspi.ROLE_COMBO_BOX:
                    return " ".join(labels(field))
                return field.name
            unnamed = [f.getRoleName() for f in fields if not label_of(f).strip()]
            if unnamed:
                fail("fields without a name on the page %s: %r" % (page_name, unnamed))
            seen[page_name] = sorted(label_of(f) for f in fields)
        print("Preferences fields: %r" % seen)
        for page, label in (("User", "Nick"), ("Server", "Port")):
            if not any(label in name for name in seen.get(page, [])):
                fail("no field labelled %s on the page %s: %r" % (label, page, seen.get(page)))
        print("PASS")
    finally:
        if server is not None:
            server.close()
        for proc in reversed(procs):
            stop(proc)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
