#!/usr/bin/env python3
"""Start-up of the real program with the keyring library loaded when a secret
first needs it (the module quill-keyring.so, as built) and with the program
linked to it: --linked names such a program (quill_keyring_linked, the same
objects linked with libqt6keychain, built with the benchmarks); without it
the library is preloaded into the built program, which costs a little more
than linking it (it comes first in every symbol lookup). The ways take turns, run by run, so a busy machine weighs on each
alike.

Printed, median of the runs for each way:
- `quill --version`: the process start with its libraries mapped and linked,
  no display;
- the window under Xvfb, settings without a secret: milliseconds from the
  start until the window is visible, resident memory then, and whether the
  keyring library is mapped at all;
- the same with a server password marked as kept in the keyring (no keyring
  on the bus answers): the module is loaded once the window is up.

Every run is bounded in time and cleans up after itself.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flood  # noqa: E402  (Xvfb and xdotool helpers)

KEYCHAIN = "libqt6keychain.so.1"
PROGRAM = None  # the built program; only it is given the preloaded library


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def maps_keychain(pid):
    with open("/proc/%d/maps" % pid) as f:
        return any("libqt6keychain" in line for line in f)


def write_settings(root, marked):
    os.makedirs(os.path.join(root, "quill"), mode=0o700)
    path = os.path.join(root, "quill", "registry")
    with open(path, "w") as f:
        f.write("[Software\\Quill]\n")
        f.write('Server0 = string "127.0.0.1"\nPort0 = number 9\naserv = number 0\n')
        if marked:
            f.write('pwd0 = string "\\u0001in the keyring"\n')
        f.write("end\n")
    os.chmod(path, 0o600)


def environment(root, preload):
    env = dict(os.environ, XDG_CONFIG_HOME=root, HOME=root,
               XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_RUNTIME_DIR=os.path.join(root, "run"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"):
        env.pop(name, None)
    if preload:
        env["LD_PRELOAD"] = KEYCHAIN
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def version_ms(program, preload):
    preload = preload and program == PROGRAM
    root = tempfile.mkdtemp(prefix="quill-start-")
    try:
        t0 = time.monotonic()
        subprocess.run([program, "--version"], env=environment(root, preload),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                       check=True)
        return (time.monotonic() - t0) * 1000
    finally:
        shutil.rmtree(root, ignore_errors=True)


def window_run(program, display, preload, marked):
    preload = preload and program == PROGRAM
    root = tempfile.mkdtemp(prefix="quill-start-")
    proc = None
    try:
        write_settings(root, marked)
        env = dict(environment(root, preload), DISPLAY=display, QT_QPA_PLATFORM="xcb")
        t0 = time.monotonic()
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = t0 + 30
        while time.monotonic() < deadline:
            if flood.xdotool(display, "search", "--onlyvisible", "--name", "^Quill$").strip():
                break
            if proc.poll() is not None:
                raise RuntimeError("program ended at start")
            time.sleep(0.002)
        else:
            raise TimeoutError("no window")
        shown_ms = (time.monotonic() - t0) * 1000
        rss = rss_mib(proc.pid)
        # A marked secret: the module is loaded after the window, then asks the bus.
        time.sleep(1.0)
        result = {"shown_ms": shown_ms, "rss_mib": rss, "rss_later_mib": rss_mib(proc.pid),
                  "keychain_mapped": maps_keychain(proc.pid)}
        os.kill(proc.pid, signal.SIGTERM)
        proc.wait(20)
        return result
    finally:
        if proc is not None and proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(root, ignore_errors=True)


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default="build/default/src/quill")
    parser.add_argument("--linked", default=None,
                        help="the program linked with libqt6keychain (default: preload it)")
    parser.add_argument("--display", default=":141")
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    PROGRAM = os.path.abspath(args.program)
    linked = os.path.abspath(args.linked) if args.linked else PROGRAM
    print("linked: %s" % (linked if args.linked else "the built program, " + KEYCHAIN +
                          " preloaded"))

    versions = {"module": [], "linked": []}
    for _ in range(args.runs * 2):
        versions["module"].append(version_ms(PROGRAM, False))
        versions["linked"].append(version_ms(linked, True))
    print("quill --version, ms (median of %d)" % (args.runs * 2))
    for label, times in versions.items():
        print("  %-8s %7.1f" % (label, statistics.median(times)))

    ways = (("module, no secret", PROGRAM, False, False),
            ("linked, no secret", linked, True, False),
            ("module, a secret", PROGRAM, False, True),
            ("linked, a secret", linked, True, True))
    runs = {way[0]: [] for way in ways}
    xvfb = flood.Xvfb(args.display, "480x800")
    try:
        for _ in range(args.runs):
            for label, program, preload, marked in ways:
                runs[label].append(window_run(program, args.display, preload, marked))
    finally:
        xvfb.close()
    print("window under Xvfb (median of %d): shown ms, RSS MiB then, RSS MiB 1 s later,"
          " keyring library mapped" % args.runs)
    for label, results in runs.items():
        print("  %-18s %7.1f %7.2f %7.2f  %s" % (
            label, statistics.median(r["shown_ms"] for r in results),
            statistics.median(r["rss_mib"] for r in results),
            statistics.median(r["rss_later_mib"] for r in results),
            "yes" if all(r["keychain_mapped"] for r in results) else
            ("no" if not any(r["keychain_mapped"] for r in results) else "some")))


if __name__ == "__main__":
    main()
