#!/usr/bin/env python3
"""End to end: the real program under Xvfb against a loopback server of our
own, with HexChat as a peer when it is installed.

One run prints every figure, each the median of the runs, the clients taking
turns run by run so a busy machine weighs on each alike:

- flood: N channel messages of 100 bytes into a logged tab (--lines), at
  --size and at --large-size: lines/s (from the first byte of the flood until
  the last line is in the log), CPU per logged line, peak RSS, chat view
  paints per second; with --channels K the lines go to K channels in turn;
- ten tabs: 9 channels (with the System tab ten tabs) of --tab-lines lines
  each, peak RSS;
- start-up: exec until the first frame is painted (the program and the empty
  Qt Widgets window of bench/EmptyWindow.cpp say when) and until the window
  is mapped (polled, the same for every client);
- idle: connected and joined to a quiet channel, context switches of all
  threads over --idle-seconds, and apart those after the first 10 s (a text
  cursor blinks that long after the last key or focus), with the threads
  that had any; on X11 and again on Wayland, under a headless phoc of the
  tests' own (tests/support/wayland-compositor.sh) with their virtual
  keyboard and pointer, where the clients connect at start by themselves
  (skipped when phoc is not installed);
- playback burst: --burst-lines lines with server-time sent on joining, as a
  bouncer replays its buffer: until the last is logged and shown, and how
  soon a key typed during the burst is shown;
- paint: the chat view's paint at the top, the middle and the bottom of a
  20 000-line tab at 1280 x 800 (BM_PaintFullView of bench/view);
- system calls per logged line, from two floods under perf or strace (the
  difference between a small and a larger N, so start-up does not count).

--other-program sets another build (say, the one before a change) against
the program in the same rounds. HexChat refuses to run as root: it runs as an unprivileged user (--peer-user,
made when the benchmark runs as root and it is missing), with a written
servlist.conf and hexchat.conf that connect, join and log by themselves.

Every run is bounded in time and cleans up after itself (programs, X
servers, temporary folders), also when interrupted.
"""

import argparse
import contextlib
import glob
import json
import os
import pwd
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

CHANNEL = "#flood"
MARK = "FLOODEND"
CLK_TCK = os.sysconf("SC_CLK_TCK")
SHOW_MAPPINGS = 0
VIEW_LINES = 0
BLINK_SECONDS = 10  # how long desktop toolkits blink a cursor after the last input


def channel_names(count):
    return [CHANNEL] if count <= 1 else ["%s%d" % (CHANNEL, k) for k in range(count)]


class FloodServer:
    """One client: welcome, the joins, then the lines, 100 bytes each,
    spread over the channels in turn. With server_time the server offers that
    capability and tags every line with a time, as a bouncer's playback is."""

    def __init__(self, lines, channels, server_time=False):
        self.lines = lines
        self.channels = channels
        self.server_time = server_time
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.flood_started = threading.Event()
        self.flood_sent = threading.Event()
        self.start_time = None
        self.stop = threading.Event()
        self.payload = self._make_payload()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _make_payload(self):
        out = []
        for i in range(self.lines):
            nick = "n%d" % (i % 7)
            channel = self.channels[i % len(self.channels)]
            head = ":%s!u@h PRIVMSG %s :" % (nick, channel)
            if self.server_time:
                head = "@time=2026-01-01T10:%02d:%02d.%03dZ " % (
                    i // 60000 % 60, i // 1000 % 60, i % 1000) + head
            text = (MARK if i == self.lines - 1 else "line %d" % i) + " "
            fill = max(10, 100 - 2 - len(head) - len(text))
            out.append(head + text + ("abcdefghij" * 10)[:fill] + "\r\n")
        return "".join(out).encode()

    def _run(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        conn.settimeout(0.5)
        with conn:
            buf = b""
            nick = "bench"
            joined = set()
            negotiating = False
            user = False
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
                    cmd = words[0].upper()
                    welcome = False
                    if cmd == "CAP" and len(words) > 1:
                        sub = words[1].upper()
                        if sub == "LS":
                            negotiating = True
                            caps = "server-time" if self.server_time else ""
                            conn.sendall((":srv CAP * LS :%s\r\n" % caps).encode())
                        elif sub == "REQ":
                            asked = " ".join(words[2:]).lstrip(":")
                            reply = "ACK" if self.server_time and asked == "server-time" else "NAK"
                            conn.sendall((":srv CAP * %s :%s\r\n" % (reply, asked)).encode())
                        elif sub == "END":
                            negotiating = False
                            welcome = user
                    elif cmd == "NICK" and len(words) > 1:
                        nick = words[1]
                    elif cmd == "USER":
                        user = True
                        welcome = not negotiating
                    elif cmd == "PING":
                        conn.sendall((":srv PONG srv %s\r\n" % " ".join(words[1:])).encode())
                    elif cmd == "JOIN" and len(words) > 1:
                        for channel in words[1].split(","):
                            conn.sendall(
                                (":%s!u@h JOIN %s\r\n:srv 353 %s = %s :%s n0 n1 n2\r\n"
                                 ":srv 366 %s %s :End\r\n" % (nick, channel, nick, channel, nick,
                                                               nick, channel)).encode())
                            joined.add(channel.lower())
                        if (joined >= {c.lower() for c in self.channels}
                                and not self.flood_started.is_set()):
                            self._flood(conn)
                    if welcome:
                        conn.sendall((":srv 001 %s :Welcome\r\n:srv 422 %s :No MOTD\r\n" %
                                      (nick, nick)).encode())

    def _flood(self, conn):
        conn.settimeout(120)
        self.start_time = time.monotonic()
        self.flood_started.set()
        view = memoryview(self.payload)
        step = 64 * 1024
        for at in range(0, len(view), step):
            if self.stop.is_set():
                return
            conn.sendall(view[at:at + step])
        self.flood_sent.set()
        conn.settimeout(0.5)

    def close(self):
        self.stop.set()
        self.listener.close()
        self.thread.join(5)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def peak_rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def context_switches(pid):
    """Voluntary and forced context switches of every thread, by thread id
    and name ("1234 QXcbEventQueue")."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        total = 0
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if "ctxt_switches:" in line:
                        total += int(line.split()[1])
        except OSError:
            continue  # a thread that ended
        counts["%s %s" % (task, name)] = total
    return counts


def switches_between(before, after):
    """The context switches from before to after, in all and by thread name
    ("name": [switches, threads of that name], the threads that had any)."""
    by_name = {}
    for task, n in after.items():
        if n > before.get(task, 0):
            counts = by_name.setdefault(task.split(" ", 1)[1], [0, 0])
            counts[0] += n - before.get(task, 0)
            counts[1] += 1
    return sum(n for n, _ in by_name.values()), by_name


def resident_by_mapping(pid):
    """Resident kB per mapped file ("[heap]", "[anon]" and so on), largest first."""
    sizes = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = fields[5] if len(fields) > 5 else "[anon]"
            elif fields and fields[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(fields[1])
    return sorted(sizes.items(), key=lambda kv: -kv[1])


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.005)
    raise TimeoutError(what)


def marked_log(folder, channel):
    """The log of channel (any file under folder whose name holds it) when its
    last line is the mark."""
    for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
        if channel.lower() not in os.path.basename(path).lower() or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            f.seek(max(0, size - 300))
            if MARK.encode() in f.read():
                return path
    return None


def logged_lines(folder):
    count = 0
    for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
        if CHANNEL in os.path.basename(path).lower() and os.path.isfile(path):
            with open(path, "rb") as f:
                count += sum(1 for line in f if b"abcdefghij" in line)
    return count


def trace_times(path, what):
    """The times (ms, steady clock) of the trace lines "what <ms>" on stderr."""
    times = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                m = re.match(r"%s (\d+)$" % what, line.strip())
                if m:
                    times.append(int(m.group(1)))
    except OSError:
        pass
    return times


class Xvfb:
    def __init__(self, display, size):
        self.display = display
        number = display.lstrip(":")
        self.socket = "/tmp/.X11-unix/X%s" % number
        self.proc = subprocess.Popen(
            ["Xvfb", display, "-screen", "0", size + "x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.socket) or self.proc.poll() is not None, 20,
                 "Xvfb did not start")
        if self.proc.poll() is not None:
            raise RuntimeError("Xvfb %s did not start (display in use?)" % display)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Phoc:
    """A headless phoc at size and scale 1 in folder, the compositor the
    window tests use (tests/support/wayland-compositor.sh); with seat (the
    tests' wayland_seat program) it has a virtual keyboard and pointer, so a
    new window gets the keyboard's focus as on a desktop. Clients reach it by
    the path of its socket, display."""

    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests",
                          "support", "wayland-compositor.sh")

    def __init__(self, folder, size, seat=None):
        self.folder = folder
        self.display = os.path.join(folder, "wayland-0")
        env = dict(os.environ)
        env.pop("QUILL_WAYLAND_SEAT", None)
        if seat:
            env["QUILL_WAYLAND_SEAT"] = seat
        # The script waits for the socket (and the seat) for 30 s at most.
        started = subprocess.run([self.script, "start", folder, "phoc", size, "1"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120,
                                 check=False)
        if started.returncode != 0:
            self.close()
            raise RuntimeError("phoc did not start: " + started.stderr.decode(errors="replace"))

    def close(self):
        subprocess.run([self.script, "stop", self.folder], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)


def is_wayland(display):
    """A Wayland compositor's socket is named by its path, an X display as ":N"."""
    return display.startswith("/")


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20,
                          check=False).stdout.decode()


def find_window(display, search):
    found = xdotool(display, "search", "--onlyvisible", *search).split()
    return found[0] if found else ""


class Quill:
    name = "Quill"
    search = ("--name", "^Quill$")
    traces = True  # writes paint, frame and key times to stderr

    def __init__(self, program, name="Quill"):
        self.program = os.path.abspath(program)
        self.name = name

    def prepare(self, root, port, channels, logs, size, at_start=False):
        os.makedirs(os.path.join(root, "quill"), mode=0o700)
        path = os.path.join(root, "quill", "registry")
        with open(path, "w") as f:
            f.write("[Software\\Quill]\n")
            f.write('Nick = string "bench"\nUser = string "bench"\nFullName = string "bench"\n')
            if port:
                f.write('Server0 = string "127.0.0.1"\nPort0 = number %d\naserv = number 0\n' %
                        port)
                f.write('jcmd0 = string "/join %s"\n' % ",".join(channels))
                if at_start:
                    f.write("ConnectAtStart = number 1\n")
            if logs:
                f.write('Logging = number 1\nLogPath = string "%s"\n' % logs)
            if VIEW_LINES:
                f.write("ViewLines = number %d\n" % VIEW_LINES)
            f.write("end\n")
        os.chmod(path, 0o600)
        return [self.program], {}, None

    def connect(self, display, window):
        """Menu > Server > Connect from the keyboard."""
        xdotool(display, "windowfocus", "--sync", window)
        xdotool(display, "key", "--delay", "60", "F2", "Down", "Down", "Down", "Down", "Down",
                "Right", "Return")


class EmptyWindow:
    name = "empty Qt window"
    search = ("--name", "^Empty$")
    traces = True

    def __init__(self, program):
        self.program = os.path.abspath(program)

    def prepare(self, root, port, channels, logs, size, at_start=False):
        return [self.program], {}, None


class HexChat:
    name = "HexChat"
    search = ("--classname", "^hexchat$")
    traces = False
    # Its 2.x releases are GTK 2 programs, and GTK 2 draws on X11 only: on a
    # Wayland compositor it would run through Xwayland, an X11 client still.
    no_wayland = "a GTK 2 program, X11 only"

    def __init__(self, user):
        self.user = user

    def prepare(self, root, port, channels, logs, size, at_start=False):
        # Its network connects at start in any case (the flags below).
        folder = os.path.join(root, "hexchat")
        os.makedirs(folder, mode=0o700)
        width, height = size.split("x")
        with open(os.path.join(folder, "hexchat.conf"), "w") as f:
            for key, value in (
                    ("version", "2.16.1"), ("irc_nick1", "bench"), ("irc_nick2", "bench_"),
                    ("irc_nick3", "bench__"), ("irc_user_name", "bench"),
                    ("irc_real_name", "bench"), ("irc_logging", "1" if logs else "0"),
                    ("irc_logmask", "%n/%c.log"), ("gui_slist_skip", "1"),
                    ("gui_join_dialog", "0"), ("gui_tray", "0"), ("gui_quit_dialog", "0"),
                    ("gui_win_state", "0"), ("gui_win_width", width),
                    ("gui_win_height", height), ("gui_win_left", "0"), ("gui_win_top", "0"),
                    ("text_max_lines", str(VIEW_LINES or 2000)), ("text_replay", "0"),
                    ("irc_who_join", "0"), ("net_throttle", "0"), ("gui_lagometer", "0"),
                    ("gui_throttlemeter", "0"), ("dcc_auto_chat", "0")):
                f.write("%s = %s\n" % (key, value))
        with open(os.path.join(folder, "servlist.conf"), "w") as f:
            f.write("v=2.16.1\n\n")
            if port:
                # Flags: cycle, global user information, connect at start.
                f.write("N=bench\nE=UTF-8 (Unicode)\nF=11\nD=0\nS=127.0.0.1/%d\n" % port)
                for channel in channels:
                    f.write("J=%s\n" % channel)
                f.write("\n")
        account = pwd.getpwnam(self.user)
        for dirpath, _, files in os.walk(root):
            os.chown(dirpath, account.pw_uid, account.pw_gid)
            for name in files:
                os.chown(os.path.join(dirpath, name), account.pw_uid, account.pw_gid)
        env = {"NO_AT_BRIDGE": "1",
               "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s" % os.path.join(root, "no-bus")}
        # Plugins off: the program loads no modules before its first line either.
        return ["hexchat", "-n", "-d", folder], env, account

    def connect(self, display, window):
        pass  # the network connects and joins by itself


def peer_user(name):
    """The unprivileged account HexChat runs as; made when missing and the
    benchmark runs as root. Not as root, HexChat runs as the user."""
    if os.geteuid() != 0:
        return pwd.getpwuid(os.geteuid()).pw_name
    try:
        pwd.getpwnam(name)
    except KeyError:
        if os.geteuid() != 0:
            return None
        subprocess.run(["useradd", "-m", name], check=True, timeout=60)
    return name


class Run:
    """One client started with settings of its own in a temporary folder."""

    def __init__(self, client, display, size, server=None, logs=True, channels=(CHANNEL,),
                 strace_out=None):
        self.client = client
        self.display = display
        self.wayland = is_wayland(display)
        self.server = server
        self.root = tempfile.mkdtemp(prefix="quill-flood-")
        os.chmod(self.root, 0o755)
        self.logs = os.path.join(self.root, "logs") if logs else ""
        if self.logs and isinstance(client, HexChat):
            self.logs = os.path.join(self.root, "hexchat", "logs")
        # On Wayland nothing can press keys for a client: it connects at start.
        argv, extra, account = client.prepare(self.root, server.port if server else 0,
                                              list(channels), self.logs, size,
                                              at_start=self.wayland)
        env = dict(os.environ, XDG_CONFIG_HOME=self.root, HOME=self.root,
                   XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_CACHE_HOME=os.path.join(self.root, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "run"))
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
            env.pop(name, None)
        if self.wayland:
            env.update(WAYLAND_DISPLAY=display, QT_QPA_PLATFORM="wayland")
        else:
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.update(extra)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        kwargs = {}
        if account is not None and account.pw_uid != os.geteuid():
            os.chown(env["XDG_RUNTIME_DIR"], account.pw_uid, account.pw_gid)
            env["USER"] = env["LOGNAME"] = account.pw_name
            kwargs = {"user": account.pw_uid, "group": account.pw_gid, "extra_groups": []}
        if client.traces and strace_out is None:
            env["QUILL_TRACE_PAINTS"] = "1"
        if strace_out is not None:
            argv = syscall_counter(strace_out) + argv
        self.stderr_path = os.path.join(self.root, "stderr")
        with open(self.stderr_path, "wb") as err:
            self.t_exec = time.monotonic()
            self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                         start_new_session=True, cwd=self.root, **kwargs)
        self.pid = self.proc.pid
        self.window = ""

    def wait_window(self, timeout=30, poll=0.05):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.window = find_window(self.display, self.client.search)
            if self.window:
                return time.monotonic()
            if self.proc.poll() is not None:
                raise RuntimeError("%s ended at start" % self.client.name)
            time.sleep(poll)
        raise TimeoutError("%s showed no window" % self.client.name)

    def connect_and_wait_flood(self, timeout=30):
        deadline = time.monotonic() + timeout
        while not self.server.flood_started.is_set() and time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("%s ended before it joined" % self.client.name)
            if hasattr(self.client, "connect") and not self.wayland:
                self.client.connect(self.display, self.window)
            self.server.flood_started.wait(3 if isinstance(self.client, Quill) else 0.2)
        if not self.server.flood_started.is_set():
            raise TimeoutError("%s did not connect and join" % self.client.name)

    def program_pid(self):
        """The client itself, also when it runs under a counting tool."""
        try:
            with open("/proc/%d/task/%d/children" % (self.pid, self.pid)) as f:
                children = f.read().split()
        except OSError:
            children = []
        return int(children[0]) if children else self.pid

    def stop(self, program_pid=None):
        if self.proc.poll() is None:
            try:
                os.kill(program_pid or self.pid, signal.SIGTERM)
                self.proc.wait(20)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.proc.poll() is None:
            os.killpg(self.pid, signal.SIGKILL)
            self.proc.wait()

    def close(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


@contextlib.contextmanager
def joined(client, display, size, server, **options):
    """The client started, connected and joined, the server's lines under
    way; afterwards the client, its folder and the server are gone."""
    run = None
    try:
        run = Run(client, display, size, server, **options)
        if not run.wayland:
            run.wait_window()  # no tool finds a window on Wayland: the join says it is up
        run.connect_and_wait_flood()
        yield run
    finally:
        if run is not None:
            run.close()
        server.close()


def ended(run, result):
    """Ends the client and adds the lines its log holds to result."""
    run.stop(run.program_pid())
    result["logged"] = logged_lines(run.logs)
    return result


def flood_once(client, display, size, lines, channels, idle_seconds=0, strace_out=None,
               timeout=240):
    """One flood; returns a dict of figures. With idle_seconds, afterwards the
    context switches while the channel stays quiet."""
    names = channel_names(channels)
    server = FloodServer(lines, names)
    with joined(client, display, size, server, channels=names, strace_out=strace_out) as run:
        pid = run.pid
        cpu0 = cpu_seconds(pid) if strace_out is None else 0
        t0 = server.start_time
        last = names[(lines - 1) % len(names)]
        wait_for(lambda: marked_log(run.logs, last), timeout, "the last line never reached the log")
        t1 = time.monotonic()
        result = {"lines_per_s": lines / (t1 - t0)}
        if strace_out is None:
            result["cpu_us_per_line"] = (cpu_seconds(pid) - cpu0) * 1e6 / lines
            result["cpu_per_wall"] = (cpu_seconds(pid) - cpu0) / (t1 - t0)
            result["peak_rss_mib"] = peak_rss_mib(pid)
            result["threads"] = len(os.listdir("/proc/%d/task" % pid))
            if SHOW_MAPPINGS:
                print("  %s: resident kB at the end of a %d-line flood:" % (client.name, lines))
                for mapped, kb in resident_by_mapping(pid)[:SHOW_MAPPINGS]:
                    print("    %7d  %s" % (kb, mapped))
            paints = [ms for ms in trace_times(run.stderr_path, "paint")
                      if t0 * 1000 <= ms <= t1 * 1000]
            result["paints_per_s"] = len(paints) / (t1 - t0)
            if idle_seconds:
                # The last frame of the flood is let paint first. A text
                # cursor blinks a while after the last key (the connect):
                # the switches after BLINK_SECONDS are counted apart too.
                time.sleep(1.0)
                before = context_switches(pid)
                time.sleep(min(idle_seconds, BLINK_SECONDS))
                middle = context_switches(pid)
                time.sleep(max(0.0, idle_seconds - BLINK_SECONDS))
                after = context_switches(pid)
                result["idle_wakeups"], result["idle_threads"] = switches_between(before, after)
                result["idle_wakeups_late"], result["idle_threads_late"] = switches_between(
                    middle, after)
        return ended(run, result)


def burst_once(client, display, size, lines):
    """A playback burst on joining: until the last line is logged and shown,
    and a key typed 30 ms into the burst until it shows."""
    server = FloodServer(lines, [CHANNEL], server_time=True)
    with joined(client, display, size, server) as run:
        t0 = server.start_time
        time.sleep(max(0.0, t0 + 0.03 - time.monotonic()))
        typed = None
        if client.traces:
            typed = time.monotonic()
            xdotool(display, "key", "x")
        wait_for(lambda: marked_log(run.logs, CHANNEL), 120, "the last line never reached the log")
        logged = time.monotonic()
        result = {"logged_ms": (logged - t0) * 1000}
        if client.traces:
            # The last paint of the burst shows its last line.
            wait_for(lambda: trace_times(run.stderr_path, "key"), 10, "the key never showed")
            time.sleep(0.3)
            paints = [ms for ms in trace_times(run.stderr_path, "paint") if ms >= t0 * 1000]
            shown = max([logged * 1000] + paints)
            result["shown_ms"] = shown - t0 * 1000
            keys = [ms for ms in trace_times(run.stderr_path, "key") if ms >= typed * 1000]
            result["key_ms"] = keys[0] - typed * 1000 if keys else float("nan")
        return ended(run, result)


def start_once(client, display, size):
    """exec until the first painted frame (when the client says) and until
    the window is mapped."""
    run = Run(client, display, size, logs=False)
    try:
        mapped = run.wait_window(poll=0.002)
        result = {"mapped_ms": (mapped - run.t_exec) * 1000}
        if client.traces:
            wait_for(lambda: trace_times(run.stderr_path, "frame"), 10, "no frame")
            result["frame_ms"] = trace_times(run.stderr_path, "frame")[0] - run.t_exec * 1000
        result["rss_mib"] = peak_rss_mib(run.pid)
        return result
    finally:
        run.close()


def idle_figures(clients, display, size, runs, seconds, platform):
    """Prints the idle figures of every client on display: the context
    switches in seconds and in those after the cursor's blink, and the
    threads that had them (the median run's)."""
    left_out = [c for c in clients if is_wayland(display) and getattr(c, "no_wayland", None)]
    res = alternate([c for c in clients if c not in left_out], runs,
                    lambda c: flood_once(c, display, size, 10, 1, idle_seconds=seconds))
    late = max(0.0, seconds - BLINK_SECONDS)
    for name, done in res.items():
        if not done:
            continue
        print("  idle %-13s on %-7s context switches of all threads in %g s, quiet channel: %s"
              " (median %g); in its last %g s: %s" %
              (name, platform, seconds, " ".join(str(r["idle_wakeups"]) for r in done),
               median(done, "idle_wakeups"), late,
               " ".join(str(r["idle_wakeups_late"]) for r in done)))
        middle = sorted(done, key=lambda r: r["idle_wakeups"])[len(done) // 2]
        for when, key in (("in %g s" % seconds, "idle_threads"),
                          ("in the last %g s" % late, "idle_threads_late")):
            if middle[key]:
                threads = sorted(middle[key].items(), key=lambda kv: -kv[1][0])
                print("    by thread %s: %s" % (when, ", ".join(
                    "%s %d" % (name, n) + (" (%d threads)" % k if k > 1 else "")
                    for name, (n, k) in threads)))
    for c in left_out:
        print("  idle %-13s on %-7s not measured: %s" % (c.name, platform, c.no_wayland))


def wayland_idle_figures(clients, args, seat):
    """The idle figures again under a headless phoc of their own, or a line
    that says why not."""
    if shutil.which("phoc") is None:
        print("  idle on Wayland: skipped, phoc is not installed")
        return
    folder = args.wayland_folder or "/tmp/quill-flood-wayland" + args.display.lstrip(":")
    try:
        compositor = Phoc(folder, args.size, seat)
    except RuntimeError as e:
        print("  idle on Wayland: skipped, %s" % e)
        return
    try:
        idle_figures(clients, compositor.display, args.size, args.runs, args.idle_seconds,
                     "Wayland")
    finally:
        compositor.close()


def paint_figures(bench_view):
    """BM_PaintFullView at 1280 x 800, microseconds by where the view stands."""
    out = subprocess.run([bench_view, "--benchmark_filter=BM_PaintFullView/.*/w:1280/",
                          "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600,
                         check=True).stdout.decode()
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        m = re.search(r"/at:(\d)/", b["name"])
        if m and b.get("aggregate_name") == "median":
            figures[("top", "middle", "bottom")[int(m.group(1))]] = b["real_time"]
    return figures


SYSCALLS = ("futex", "mkdir", "openat", "write", "writev", "close", "sched_yield", "poll",
            "ppoll", "read", "recvfrom", "recvmsg", "sendto", "sendmsg", "newfstatat", "lseek")


def perf_usable():
    try:
        return subprocess.run(["perf", "stat", "-e", "raw_syscalls:sys_enter", "--", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


USE_PERF = False


def syscall_counter(out):
    """Counts system calls of the program and all its threads. perf's
    tracepoint counters cost the program almost nothing; strace slows every
    call, which turns short spins into blocking waits, so it is the fallback."""
    if USE_PERF:
        events = ["-e", "raw_syscalls:sys_enter"]
        for name in SYSCALLS:
            events += ["-e", "syscalls:sys_enter_" + name]
        return ["perf", "stat", "-x", ",", "-o", out] + events + ["--"]
    return ["strace", "-f", "-c", "-o", out]


def syscall_counts(path):
    calls = {}
    with open(path) as f:
        for line in f:
            if USE_PERF:
                parts = line.strip().split(",")
                if len(parts) >= 3 and parts[0].isdigit():
                    event = parts[2]
                    name = "all" if event == "raw_syscalls:sys_enter" else event.split("enter_")[-1]
                    calls[name] = int(parts[0])
                continue
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                calls[parts[-1]] = calls.get(parts[-1], 0) + int(parts[3])
    if not USE_PERF:
        calls["all"] = sum(calls.values())
    return calls


def median(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else float("nan")


def alternate(clients, runs, once):
    """runs rounds, every client once a round; the results by client name."""
    results = {c.name: [] for c in clients}
    for _ in range(runs):
        for c in clients:
            try:
                results[c.name].append(once(c))
            except (RuntimeError, TimeoutError) as e:
                print("  %s: %s" % (c.name, e))
    return results


def check_logged(results, expected):
    for name, runs in results.items():
        for r in runs:
            if r.get("logged") != expected:
                print("  warning: %s logged %s of %d lines" % (name, r.get("logged"), expected))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--empty-window", default=None,
                        help="the empty Qt window (default: build/.../bench/empty_window)")
    parser.add_argument("--bench-view", default=None,
                        help="bench_view for the paint figures (default: beside the program)")
    parser.add_argument("--display", default=":140")
    parser.add_argument("--large-display", default=":142")
    parser.add_argument("--size", default="480x640")
    parser.add_argument("--large-size", default="1280x800")
    parser.add_argument("--lines", default="200000")
    parser.add_argument("--tab-lines", type=int, default=2000,
                        help="lines in each of the ten tabs; 0: no ten-tab runs")
    parser.add_argument("--burst-lines", type=int, default=10000, help="0: no burst runs")
    parser.add_argument("--idle-seconds", type=float, default=60, help="0: no idle runs")
    parser.add_argument("--wayland-folder", default=None,
                        help="the folder of the Wayland idle runs' compositor"
                        " (default: /tmp/quill-flood-wayland and the number of --display)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="flood,large,tabs,start,idle,burst,paint,syscalls",
                        help="the figures to measure, comma-separated")
    parser.add_argument("--no-peer", action="store_true", help="Quill alone, without HexChat")
    parser.add_argument("--other-program", default=None,
                        help="another build of the program, measured in turn with it")
    parser.add_argument("--other-name", default="other",
                        help="what the other build is called in the figures")
    parser.add_argument("--peer-user", default="benchuser",
                        help="the unprivileged account HexChat runs as")
    parser.add_argument("--strace-lines", default="5000,25000",
                        help="the two floods counted for system calls")
    parser.add_argument("--channels", type=int, default=1,
                        help="join this many channels and flood them in turn")
    parser.add_argument("--view-lines", type=int, default=0,
                        help="the lines each tab keeps (the ViewLines setting); 0: the default")
    parser.add_argument("--mappings", type=int, default=0,
                        help="after each flood, print the N mappings with the most resident memory")
    args = parser.parse_args()
    global SHOW_MAPPINGS, VIEW_LINES, USE_PERF
    SHOW_MAPPINGS = args.mappings
    VIEW_LINES = args.view_lines
    only = set(args.only.split(","))
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            sys.exit("flood benchmark: %s is missing (scripts/install-deps.sh)" % tool)
    build = os.path.dirname(os.path.dirname(os.path.abspath(args.program)))
    empty = args.empty_window or os.path.join(build, "bench", "empty_window")
    bench_view = args.bench_view or os.path.join(build, "bench", "view", "bench_view")

    quill = Quill(args.program)
    clients = [quill]
    if args.other_program:
        clients.append(Quill(args.other_program, "Quill " + args.other_name))
    if not args.no_peer and shutil.which("hexchat"):
        user = peer_user(args.peer_user)
        if user:
            clients.append(HexChat(user))
        else:
            print("HexChat: no account %s to run it as; Quill alone" % args.peer_user)
    elif not args.no_peer:
        print("HexChat is not installed; Quill alone")

    small = Xvfb(args.display, args.size)
    large = Xvfb(args.large_display, args.large_size) if "large" in only else None
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        print("end to end: %s; Xvfb %s (and %s); clients alternating, median of %d" %
              (", ".join(c.name for c in clients), args.size, args.large_size, args.runs))
        for n in [int(x) for x in args.lines.split(",")] if "flood" in only else []:
            res = alternate(clients, args.runs,
                            lambda c: flood_once(c, args.display, args.size, n, args.channels))
            check_logged(res, n)
            for name, runs in res.items():
                print("  flood N=%d at %s, %-13s lines/s %8.0f   CPU/line %6.1f us   CPU/wall %.2f"
                      "   peak RSS %5.1f MiB   paints/s %5.1f   threads %d" %
                      (n, args.size, name, median(runs, "lines_per_s"),
                       median(runs, "cpu_us_per_line"), median(runs, "cpu_per_wall"),
                       median(runs, "peak_rss_mib"), median(runs, "paints_per_s"),
                       median(runs, "threads")))
        if large is not None:
            n = int(args.lines.split(",")[-1])
            res = alternate(clients, args.runs,
                            lambda c: flood_once(c, args.large_display, args.large_size, n,
                                                 args.channels))
            check_logged(res, n)
            for name, runs in res.items():
                print("  flood N=%d at %s, %-13s lines/s %8.0f   CPU/line %6.1f us"
                      "   peak RSS %5.1f MiB" %
                      (n, args.large_size, name, median(runs, "lines_per_s"),
                       median(runs, "cpu_us_per_line"), median(runs, "peak_rss_mib")))
        if "tabs" in only and args.tab_lines:
            n = 9 * args.tab_lines
            res = alternate(clients, args.runs,
                            lambda c: flood_once(c, args.display, args.size, n, 9))
            check_logged(res, n)
            for name, runs in res.items():
                print("  ten tabs of %d lines at %s, %-13s peak RSS %5.1f MiB" %
                      (args.tab_lines, args.size, name, median(runs, "peak_rss_mib")))
        if "start" in only:
            starters = [c for c in clients if isinstance(c, Quill)]
            starters += [EmptyWindow(empty)] if os.path.exists(empty) else []
            starters += [c for c in clients if not isinstance(c, Quill)]
            res = alternate(starters, max(args.runs, 5),
                            lambda c: start_once(c, args.display, args.size))
            for name, runs in res.items():
                print("  start-up %-16s exec -> first frame %6.1f ms   -> window mapped %6.1f ms"
                      "   RSS %5.1f MiB" % (name, median(runs, "frame_ms"),
                                            median(runs, "mapped_ms"), median(runs, "rss_mib")))
        if "idle" in only and args.idle_seconds:
            idle_figures(clients, args.display, args.size, args.runs, args.idle_seconds, "X11")
            seat = os.path.join(build, "tests", "wayland_seat")
            wayland_idle_figures(clients, args, seat if os.path.exists(seat) else None)
        if "burst" in only and args.burst_lines:
            res = alternate(clients, args.runs,
                            lambda c: burst_once(c, args.display, args.size, args.burst_lines))
            check_logged(res, args.burst_lines)
            for name, runs in res.items():
                print("  playback burst of %d lines, %-13s logged %6.0f ms   shown %6.0f ms"
                      "   a key typed during it shown after %5.0f ms" %
                      (args.burst_lines, name, median(runs, "logged_ms"),
                       median(runs, "shown_ms"), median(runs, "key_ms")))
        if "paint" in only:
            if os.path.exists(bench_view):
                figures = paint_figures(bench_view)
                print("  paint of a 20000-line tab at 1280x800, Quill: " +
                      "   ".join("%s %.0f us" % (k, figures[k])
                                 for k in ("top", "middle", "bottom") if k in figures))
            else:
                print("  paint: %s is missing" % bench_view)
        if "syscalls" in only and args.strace_lines:
            USE_PERF = perf_usable()
            if not USE_PERF and shutil.which("strace") is None:
                print("  system calls: neither perf nor strace can count")
                return
            few, many = [int(x) for x in args.strace_lines.split(",")]
            counts = []
            with tempfile.TemporaryDirectory(prefix="quill-strace-") as tmp:
                for n in (few, many):
                    out = os.path.join(tmp, "count-%d" % n)
                    flood_once(quill, args.display, args.size, n, args.channels, strace_out=out,
                               timeout=600)
                    counts.append(syscall_counts(out))
            names = set(counts[0]) | set(counts[1])
            per_line = {k: (counts[1].get(k, 0) - counts[0].get(k, 0)) / (many - few)
                        for k in names}
            total = per_line.pop("all", 0.0)
            detail = ", ".join("%s %.2f" % (k, v) for k, v in
                               sorted(per_line.items(), key=lambda kv: -kv[1]) if v >= 0.05)
            print("  system calls per logged line, Quill: %.2f (%s; counted by %s, N=%d and %d)" %
                  (total, detail, "perf" if USE_PERF else "strace", few, many))
    finally:
        small.close()
        if large is not None:
            large.close()


if __name__ == "__main__":
    main()
