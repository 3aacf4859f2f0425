#!/usr/bin/env python3
"""What the running program costs while nobody touches it: kestrune on the
real clock with each display asked for, and beside it a peer battery icon
(cbatticon, on a battery of its own), all started together and measured over
the same minute.

    bench/host/idle_program.py [--seconds N] [--binary PATH]
                               [--displays sdl,headless,tray] [--driver x11|dummy]
                               [--panel] [--power sim|both]

With the x11 driver (the default) the script starts its own Xvfb and a
private session bus, so the figures are those of a desktop: SDL's real x11
driver, a window on a real X server. For the tray display a stand-in
status-notifier watcher answers on that bus (or, with --panel, the panel
xfce4-panel, whose tray also hosts the peer's icon).

For each subject: context switches a minute (all threads, from
/proc/PID/task/*/status), CPU time a minute (from their schedstat),
threads, private dirty memory (/proc/PID/smaps_rollup) and, for kestrune,
the time from its start to its readiness line (a start on a folder it has
run on before). Then each kestrune figure as a ratio to headless and to the
peer. The program wakes for its refresh timer (every 5 s), the monitor's
waits (every 20 s) and the shell's clock (every minute): 16 switches a
minute; much more than that is a polling loop somewhere.

--power both adds a headless device on UPower (python3-dbusmock's upower
template on the private bus, given to it as its system bus), "upower"
beside "headless" in the same run: UPower's bus thread must add no
wake-ups of its own.
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../tests/desktop"))
import desktop  # noqa: E402  (the test desktop: Xvfb, session bus, watcher)


def over_threads(pid, name, value):
    """The sum of value(text) over the live threads' /proc/PID/task/*/NAME."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/{name}"):
        try:
            with open(path) as f:
                total += value(f.read())
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that just ended
    return total


def switches(pid):
    return over_threads(pid, "status", lambda text: sum(
        int(line.split()[1]) for line in text.splitlines()
        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"))))


def cpu_ns(pid):
    """Every live thread's time on a CPU so far, in ns (its schedstat)."""
    return over_threads(pid, "schedstat", lambda text: int(text.split()[0]))


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def private_dirty_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1])
    return 0


class Subject:
    def __init__(self, name, process, ready_ms=None):
        self.name, self.process, self.ready_ms = name, process, ready_ms
        self.per_minute = self.cpu_ms = self.threads = self.dirty_kb = None
        self.said = ""  # what it wrote to stderr (a display's fallback, say)


def prepare_folder(binary, folder, env):
    """A first start on the folder writes the program's settings; the
    measured start is a later one, as every start after the first is."""
    process = subprocess.Popen([binary, "--device-dir", folder, "--display", "headless"],
                               stdout=subprocess.PIPE, env=env, text=True)
    process.stdout.readline()
    process.terminate()
    process.wait(timeout=10)


def start_kestrune(binary, display, folder, env, extra=(), name=None):
    prepare_folder(binary, folder, env)
    start = time.monotonic()
    process = subprocess.Popen([binary, "--device-dir", folder, "--display", display, *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    ready = process.stdout.readline()
    ready_ms = (time.monotonic() - start) * 1000
    if "device console on" not in ready:
        process.kill()
        sys.exit(f"idle_program: --display {display} did not start: {ready!r} "
                 f"{process.stderr.read()!r}")
    return Subject(name or display, process, ready_ms)


def start_peer(folder, env):
    """cbatticon on a battery of its own: a power_supply folder bound over
    /sys/class/power_supply in a mount namespace of its own."""
    if not shutil.which("cbatticon") or not shutil.which("unshare"):
        return None
    supply = os.path.join(folder, "power_supply")
    for name, values in {"BAT0": {"type": "Battery", "status": "Discharging", "present": "1",
                                  "capacity": "80", "energy_now": "40000000",
                                  "energy_full": "50000000", "power_now": "10000000"},
                         "AC": {"type": "Mains", "online": "0"}}.items():
        os.makedirs(os.path.join(supply, name))
        for key, value in values.items():
            with open(os.path.join(supply, name, key), "w") as f:
                f.write(value + "\n")
    process = subprocess.Popen(
        ["unshare", "-rm", "sh", "-c",
         f"mount --bind '{supply}' /sys/class/power_supply && exec cbatticon"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return Subject("cbatticon", process)


def start_upower(desk, env):
    """python3-dbusmock's upower template on the desktop's session bus,
    which stands in for the system bus UPower is on, with a battery
    discharging at half charge; the environment a kestrune on it runs in."""
    desk._mock("upower", "org.freedesktop.UPower", "upower.log")
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.UPower",
                    "--object-path", "/org/freedesktop/UPower", "--method",
                    "org.freedesktop.DBus.Mock.SetupDisplayDevice", "2", "2", "50.0",
                    "25.0", "50.0", "10.0", "9000", "0", "true", "", "1"],
                   env=env, stdout=subprocess.DEVNULL, check=True)
    return dict(env, DBUS_SYSTEM_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])


def measure(subjects, seconds):
    time.sleep(2)  # let start-up finish
    alive = [s for s in subjects if s.process.poll() is None]
    before = {s.name: (switches(s.process.pid), cpu_ns(s.process.pid)) for s in alive}
    time.sleep(seconds)
    for s in alive:
        if s.process.poll() is not None:
            continue
        s.per_minute = (switches(s.process.pid) - before[s.name][0]) * 60 / seconds
        s.cpu_ms = (cpu_ns(s.process.pid) - before[s.name][1]) / 1e6 * 60 / seconds
        s.threads = threads(s.process.pid)
        s.dirty_kb = private_dirty_kb(s.process.pid)


def ratio(value, base):
    if value is None or not base:
        return "-"
    return f"{value / base:.2f}x"


def report(subjects, seconds, driver):
    print(f"idle for {seconds:.0f} s, SDL video driver {driver}:")
    print(f"  {'subject':<18}{'switches/min':>13}{'CPU ms/min':>11}{'threads':>9}"
          f"{'private dirty':>15}{'ready':>10}")
    for s in subjects:
        if s.per_minute is None:
            print(f"  {s.name:<18}  (ended early)")
            continue
        ready = f"{s.ready_ms:.0f} ms" if s.ready_ms is not None else "-"
        print(f"  {s.name:<18}{s.per_minute:>13.1f}{s.cpu_ms:>11.2f}{s.threads:>9}"
              f"{s.dirty_kb / 1024:>12.1f} MB{ready:>10}")
    for s in subjects:
        for line in s.said.splitlines():
            print(f"  ({s.name} said: {line})")
    by_name = {s.name: s for s in subjects}
    for base_name in ("headless", "cbatticon"):
        base = by_name.get(base_name)
        if not base or base.per_minute is None:
            continue
        for s in subjects:
            if s is base or s.name == "cbatticon" or s.per_minute is None:
                continue
            ready = ratio(s.ready_ms, base.ready_ms) if base.ready_ms else "-"
            print(f"  {s.name} / {base_name}: switches {ratio(s.per_minute, base.per_minute)}, "
                  f"CPU {ratio(s.cpu_ms, base.cpu_ms)}, "
                  f"threads {ratio(s.threads, base.threads)}, "
                  f"private dirty {ratio(s.dirty_kb, base.dirty_kb)}, ready {ready}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--binary", default=os.path.join(HERE, "../../build/plain/host/kestrune"))
    parser.add_argument("--displays", default="sdl,headless")
    parser.add_argument("--driver", default="x11", choices=["x11", "dummy"])
    parser.add_argument("--panel", action="store_true")
    parser.add_argument("--power", default="sim", choices=["sim", "both"])
    args = parser.parse_args()
    displays = args.displays.split(",")
    with tempfile.TemporaryDirectory() as folder, desktop.Desktop(folder) as desk:
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DBUS_SESSION_BUS_ADDRESS"] = desk.start_bus()
        if args.driver == "x11":
            env["DISPLAY"] = desk.start_x()
            env["SDL_VIDEODRIVER"] = "x11"
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        if "tray" in displays:
            if args.panel:
                desk.start_panel()
            else:
                desk.start_watcher()
        subjects = []
        try:
            for display in displays:
                device = os.path.join(folder, "device-" + display)
                subjects.append(start_kestrune(args.binary, display, device, env))
            if args.power == "both":
                upower_env = start_upower(desk, env)
                subjects.append(start_kestrune(args.binary, "headless",
                                               os.path.join(folder, "device-upower"), upower_env,
                                               ["--power", "upower"], "upower"))
            peer = start_peer(folder, env) if args.driver == "x11" else None
            if peer:
                subjects.append(peer)
            measure(subjects, args.seconds)
        finally:
            for s in subjects:
                if s.process.poll() is None:
                    s.process.send_signal(signal.SIGTERM)
            for s in subjects:
                try:
                    s.process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    s.process.kill()
                if s.process.stderr:
                    s.said = s.process.stderr.read()
        report(subjects, args.seconds, args.driver)


if __name__ == "__main__":
    main()
