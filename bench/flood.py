#!/usr/bin/env python3
"""End-to-end channel flood: the real program under Xvfb against a loopback
server of our own.

For each N the program starts with a temporary settings file (one preset
server on the flood server, Logging on, "/join #flood" as the stored command),
connects through the soft-key menu as a user would, joins, and receives N
channel messages of 100 bytes. With --channels K it joins K channels
(#flood0 ...) and the lines go to them in turn: --channels 9 --lines 18000
fills the ten tabs (the System tab and nine channels) with 2000 lines each. The clock runs from the first byte of the flood
until the last line is in the log. Printed per N (median of the runs): lines/s,
chat view paints per second, process CPU time / wall time, peak RSS; and once,
system calls per logged line from two runs under `strace -c -f` (the
difference between a small and a larger N, so start-up does not count).

Every run is bounded in time and cleans up after itself (program, X server,
temporary folder), also when interrupted.
"""

import argparse
import os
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
CHANNELS = [CHANNEL]
VIEW_LINES = 0
MARK = "FLOODEND"
CLK_TCK = os.sysconf("SC_CLK_TCK")
SHOW_MAPPINGS = 0


class FloodServer:
    """One client: welcome, the join, then N PRIVMSG lines of 100 bytes."""

    def __init__(self, lines):
        self.lines = lines
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.flood_started = threading.Event()
        self.start_time = None
        self.error = None
        self.stop = threading.Event()
        self.payload = self._make_payload()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _make_payload(self):
        out = []
        for i in range(self.lines):
            nick = "n%d" % (i % 7)
            channel = CHANNELS[i % len(CHANNELS)]
            head = ":%s!u@h PRIVMSG %s :" % (nick, channel)
            text = (MARK if i == self.lines - 1 else "line %d" % i) + " "
            fill = 100 - 2 - len(head) - len(text)
            out.append(head + text + ("abcdefghij" * 10)[:fill] + "\r\n")
        data = "".join(out).encode()
        assert len(data) == 100 * self.lines or len(CHANNELS) > 1
        return data

    def _run(self):
        try:
            conn, _ = self.listener.accept()
        except OSError as e:
            self.error = "no connection: %s" % e
            return
        conn.settimeout(0.5)
        with conn:
            buf = b""
            nick = "bench"
            joined = set()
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
                    if cmd == "NICK" and len(words) > 1:
                        nick = words[1]
                    elif cmd == "USER":
                        conn.sendall((":srv 001 %s :Welcome\r\n" % nick).encode())
                    elif cmd == "PING":
                        conn.sendall((":srv PONG srv %s\r\n" % " ".join(words[1:])).encode())
                    elif cmd == "JOIN" and len(words) > 1:
                        for channel in words[1].split(","):
                            conn.sendall(
                                (":%s!u@h JOIN %s\r\n:srv 353 %s = %s :%s n0 n1 n2\r\n"
                                 ":srv 366 %s %s :End\r\n" % (nick, channel, nick, channel, nick,
                                                               nick, channel)).encode())
                            joined.add(channel)
                        if joined >= set(CHANNELS) and not self.flood_started.is_set():
                            self._flood(conn)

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


def log_has_mark(folder):
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if not name.startswith(CHANNEL):
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            f.seek(max(0, size - 300))
            if MARK.encode() in f.read():
                return path
    return None


def write_settings(root, port, logs):
    os.makedirs(os.path.join(root, "quill"), mode=0o700)
    path = os.path.join(root, "quill", "registry")
    with open(path, "w") as f:
        f.write("[Software\\Quill]\n")
        f.write('Nick = string "bench"\nUser = string "bench"\nFullName = string "bench"\n')
        f.write('Server0 = string "127.0.0.1"\nPort0 = number %d\naserv = number 0\n' % port)
        f.write('jcmd0 = string "/join %s"\n' % ",".join(CHANNELS))
        f.write('Logging = number 1\nLogPath = string "%s"\n' % logs)
        if VIEW_LINES:
            f.write("ViewLines = number %d\n" % VIEW_LINES)
        f.write("end\n")
    os.chmod(path, 0o600)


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


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20,
                          check=False).stdout.decode()


def run_once(program, display, lines, strace_out=None, timeout=180):
    """One flood; returns a dict of figures."""
    root = tempfile.mkdtemp(prefix="quill-flood-")
    server = FloodServer(lines)
    proc = None
    try:
        logs = os.path.join(root, "logs")
        write_settings(root, server.port, logs)
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=root, HOME=root,
                   XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_RUNTIME_DIR=os.path.join(root, "run"), QT_QPA_PLATFORM="xcb")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        if strace_out is None:
            env["QUILL_TRACE_PAINTS"] = "1"
        argv = [program]
        if strace_out is not None:
            argv = syscall_counter(strace_out) + argv
        stderr_path = os.path.join(root, "stderr")
        with open(stderr_path, "wb") as err:
            proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True)
        # The window, then Menu > Server > Connect from the keyboard.
        deadline = time.monotonic() + 30
        window = ""
        while not window and time.monotonic() < deadline:
            window = xdotool(display, "search", "--onlyvisible", "--name", "^Quill$").strip()
            if proc.poll() is not None:
                raise RuntimeError("program ended at start")
            time.sleep(0.05)
        if not window:
            raise TimeoutError("no window")
        window = window.split()[0]
        while not server.flood_started.is_set() and time.monotonic() < deadline:
            xdotool(display, "windowfocus", "--sync", window)
            xdotool(display, "key", "--delay", "60", "F2", "Down", "Down", "Down", "Down", "Down",
                    "Right", "Return")
            server.flood_started.wait(3)
        if not server.flood_started.is_set():
            raise TimeoutError("the program did not connect and join")
        pid = proc.pid
        if strace_out is None:
            cpu0 = cpu_seconds(pid)
        t0 = server.start_time
        wait_for(lambda: log_has_mark(logs), timeout, "the last line never reached the log")
        t1 = time.monotonic()
        result = {"seconds": t1 - t0, "lines_per_s": lines / (t1 - t0)}
        if strace_out is None:
            result["cpu_per_wall"] = (cpu_seconds(pid) - cpu0) / (t1 - t0)
            result["peak_rss_mib"] = peak_rss_mib(pid)
            if SHOW_MAPPINGS:
                print("  resident kB at the end of a %d-line flood:" % lines)
                for mapped, kb in resident_by_mapping(pid)[:SHOW_MAPPINGS]:
                    print("    %7d  %s" % (kb, mapped))
            result["threads"] = len(os.listdir("/proc/%d/task" % pid))
            # Connected and idle: nothing should run. The last frame of the
            # flood is let paint first; CPU time is counted in clock ticks.
            time.sleep(0.5)
            idle0 = cpu_seconds(pid)
            time.sleep(2)
            result["idle_cpu_ms_per_s"] = (cpu_seconds(pid) - idle0) * 1000 / 2
        # Under strace the program is strace's child: end the program itself,
        # so strace writes its summary as the program goes.
        program_pid = pid
        if strace_out is not None:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                program_pid = int(f.read().split()[0])
        os.kill(program_pid, signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        if strace_out is None:
            t0ms, t1ms = t0 * 1000, t1 * 1000
            paints = 0
            with open(stderr_path, errors="replace") as f:
                for line in f:
                    m = re.match(r"paint (\d+)$", line.strip())
                    if m and t0ms <= int(m.group(1)) <= t1ms:
                        paints += 1
            result["paints_per_s"] = paints / (t1 - t0)
        result["logged"] = 0
        for name in os.listdir(logs):
            if name.startswith(CHANNEL):
                with open(os.path.join(logs, name), "rb") as f:
                    result["logged"] += sum(1 for line in f if b"abcdefghij" in line)
        return result
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--display", default=":140")
    parser.add_argument("--size", default="480x640")
    parser.add_argument("--lines", default="50000,200000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--strace-lines", default="5000,25000",
                        help="the two floods counted under strace; empty: none")
    parser.add_argument("--channels", type=int, default=1,
                        help="join this many channels and flood them in turn")
    parser.add_argument("--view-lines", type=int, default=0,
                        help="the lines each tab keeps (the ViewLines setting); 0: the default")
    parser.add_argument("--mappings", type=int, default=0,
                        help="after each flood, print the N mappings with the most resident memory")
    args = parser.parse_args()
    global SHOW_MAPPINGS, CHANNELS, VIEW_LINES
    SHOW_MAPPINGS = args.mappings
    VIEW_LINES = args.view_lines
    if args.channels > 1:
        CHANNELS = ["%s%d" % (CHANNEL, k) for k in range(args.channels)]
    for tool in ("Xvfb", "xdotool", "strace"):
        if shutil.which(tool) is None:
            sys.exit("flood benchmark: %s is missing (scripts/install-deps.sh)" % tool)

    xvfb = Xvfb(args.display, args.size)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        print("flood benchmark: %s, Xvfb %s, 100-byte channel messages in %d channel(s), logged" %
              (os.path.basename(args.program), args.size, len(CHANNELS)))
        for n in [int(x) for x in args.lines.split(",")]:
            runs = [run_once(args.program, args.display, n) for _ in range(args.runs)]
            for r in runs:
                if r["logged"] != n:
                    print("  warning: %d of %d lines in the log" % (r["logged"], n))

            def med(key):
                return statistics.median(r[key] for r in runs)

            print("  N=%-7d lines/s %8.0f   paints/s %5.1f   CPU/wall %.2f   peak RSS %.1f MiB"
                  "   threads %d   idle CPU %.1f ms/s   (median of %d)" %
                  (n, med("lines_per_s"), med("paints_per_s"), med("cpu_per_wall"),
                   med("peak_rss_mib"), med("threads"), med("idle_cpu_ms_per_s"), len(runs)))
        if not args.strace_lines:
            return
        global USE_PERF
        USE_PERF = perf_usable()
        small, large = [int(x) for x in args.strace_lines.split(",")]
        counts = []
        with tempfile.TemporaryDirectory(prefix="quill-strace-") as tmp:
            for n in (small, large):
                out = os.path.join(tmp, "strace-%d" % n)
                run_once(args.program, args.display, n, strace_out=out, timeout=600)
                counts.append(syscall_counts(out))
        names = set(counts[0]) | set(counts[1])
        per_line = {k: (counts[1].get(k, 0) - counts[0].get(k, 0)) / (large - small) for k in names}
        total = per_line.pop("all", 0.0)
        detail = ", ".join("%s %.2f" % (k, v)
                           for k, v in sorted(per_line.items(), key=lambda kv: -kv[1]) if v >= 0.05)
        print("  system calls per logged line %.2f (%s; counted by %s, N=%d and %d)" %
              (total, detail, "perf" if USE_PERF else "strace", small, large))
    finally:
        xvfb.close()


if __name__ == "__main__":
    main()
