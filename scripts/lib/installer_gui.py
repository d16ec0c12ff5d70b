#!/usr/bin/env python3
"""The real installer on the virtual display, driven with the end-to-end GUI
harness (tests/e2e/gui.py, tests/e2e/conftest.py), for scripts/demo.sh and
scripts/bench.sh. Runs inside their private network namespace, after
ferncrest_env_start (scripts/lib/wine-env.sh).

  installer_gui.py demo OUTDIR
      the stand-in services with the stand-in setup program announced, the
      installer clicked through welcome -> custom -> back -> install, the
      progress page followed to the finished page, "马上恢复" clicked; a
      screenshot of every page in OUTDIR, the setup program's command line,
      where the product was installed, config.ini, the analytics events of
      the run; exit code 0, or 1 when the installation did not happen
  installer_gui.py install OUTFILE
      one whole installation against services the caller runs (scripts/bench.sh:
      its gateway announces a large package on nginx, the stand-in setup
      program that ends at once): the installer started cold, "立即安装"
      clicked as soon as the welcome page shows, the finished page awaited;
      the times from the start and from the click, and the peak working set
      of the installer's process; one JSON document in OUTFILE
  installer_gui.py startup OUTFILE [--runs N]
      first paint of the installer and of the bare window, N cold starts each
      (default 7), with the gateway answering and with it silent, and the
      peak working set on the first page; one JSON document in OUTFILE
  installer_gui.py installation OUTFILE [--runs N]
      the peak working set (VmHWM) of N whole installations (default 3): the
      stand-in setup program announced, "立即安装" clicked on the welcome page,
      the progress page followed to the finished page, "马上恢复" clicked, the
      figure read until the process ends; one JSON document in OUTFILE

Environment, as the e2e suites take it: FERNCREST_BUILD (build tree),
FERNCREST_WINE_RUN (cmake/wine-run.sh), FERNCREST_PREFIX (the wine prefix);
DISPLAY. Every wait is bounded.
"""
import argparse
import ctypes
import json
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import conftest  # noqa: E402  (reads the environment above)
import gui  # noqa: E402

INSTALLER_NAME = "ferncrest_U12345678.exe"   # as a user downloads it: the channel is in the name
# The programs run in the product's locale, as the suites do: code page 936,
# and the CJK font under the family name the prefixes' substitutes give.
LOCALE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}
DESIGN = (600, 400)
WINDOW_AT = ((gui.SCREEN[0] - DESIGN[0]) // 2, (gui.SCREEN[1] - DESIGN[1]) // 2)

# Where the pages are told apart (client coordinates, from tools/gallery):
# the welcome page's install button (217,255,383,303) and the custom page's
# (217,286,383,334), both in the skin's blue.
BLUE = "4197FF"
WELCOME_PROBE = (300, 270)   # inside the welcome button only
CUSTOM_PROBE = (300, 320)    # inside the custom page's button only
WELCOME_INSTALL = (300, 279)
WELCOME_CUSTOM = (526, 369)  # "自定义安装" (472,362,580,376)
WELCOME_CLOSE = (570, 32)    # the close mark (562,24,578,40)
CUSTOM_BACK = (70, 32)       # "返回" (20,24,120,40)
CUSTOM_INSTALL = (300, 310)  # (217,286,383,334)
CONFIRM = (250, 164)         # the cancel dialog's "确认" (213,150,288,179)
BARE_GREEN = "2E8B57"        # the bare window's fill


def log(text):
    print(text, flush=True)


def wait_until(check, timeout, step=0.1):
    """CHECK() until it is true or TIMEOUT s pass: its last value."""
    deadline = time.time() + timeout
    while True:
        value = check()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def shows(window, probe, image=None):
    return gui.near(gui.pixel(window, *probe, image), BLUE, tolerance=12)


def page_of(window, image=None):
    image = image or gui.screenshot()
    welcome, custom = shows(window, WELCOME_PROBE, image), shows(window, CUSTOM_PROBE, image)
    if welcome and not custom:
        return "welcome"
    if custom and not welcome:
        return "custom"
    return None


def wait_page(window, name, timeout=10):
    if wait_until(lambda: page_of(window) == name, timeout, 0.2):
        time.sleep(0.3)   # the pointer's hover state is drawn too
        return True
    return False


def save_window(path, window):
    """A screenshot cropped to WINDOW's rectangle."""
    shot = gui.screenshot()
    x, y, w, h = window.rect
    shot.crop((x, y, x + w, y + h)).save(path)
    return path


def announce_demo_package(stage):
    """The signed demo package on the download server, announced by the
    gateway: (path, size, md5)."""
    package = os.path.join(gui.FIXTURES, "package_ok.exe")
    entry = conftest.fixture_packages()["package_ok.exe"]
    url_path = "/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe"
    stage.put(url_path, package)
    stage.announce(url_path, entry["md5"], entry["size"])
    return package, entry["size"], entry["md5"]


DEMO_SETUP = "fake_setup.exe"     # the stand-in setup program, signed by the test publisher
DEMO_PRODUCT = "product.exe"      # what it installs
RELEASE_PATH = "/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe"
XP_PATH = "/software/xp/ferncrest/install.exe"   # Windows XP's fixed package address


def announce_demo_setup(stage):
    """The stand-in setup program on the download server at the gateway's
    address and at Windows XP's, announced by the gateway: (path, size, md5)."""
    import hashlib
    package = os.path.join(gui.FIXTURES, DEMO_SETUP)
    with open(package, "rb") as f:
        data = f.read()
    md5 = hashlib.md5(data).hexdigest()
    stage.put(RELEASE_PATH, package)
    stage.put(XP_PATH, package)
    stage.announce(RELEASE_PATH, md5, len(data))
    return package, len(data), md5


def on_progress_page(window, image):
    left, top, right, bottom = gui.area(gui.PROGRESS["bar"])
    colour = gui.pixel(window, right - 3, (top + bottom) // 2, image=image)
    return gui.near(colour, "EEEEEE") or gui.near(colour, BLUE)


def on_finished_page(window, image):
    return gui.near(gui.pixel(window, *gui.corner(gui.FINISHED["start"]), image=image), BLUE)


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\r\n") for line in f]
    except FileNotFoundError:
        return []


# --- demo ------------------------------------------------------------------------

def demo(outdir):
    outdir = pathlib.Path(outdir)
    shutil.rmtree(outdir, ignore_errors=True)
    outdir.mkdir(parents=True)
    work = pathlib.Path(tempfile.mkdtemp(prefix="ferncrest-demo-"))
    stage = conftest.Stage(work)
    program = None
    shots = []
    state = gui.PrefixState()
    try:
        package, size, md5 = announce_demo_setup(stage)
        log(f"== the package: the stand-in setup program ({DEMO_SETUP}), {size} bytes, MD5 {md5}, "
            f"signed by the test publisher, announced by the gateway")
        fetched = XP_PATH if gui.FLAVOUR == "winxp" else RELEASE_PATH
        # A download of a few seconds, so the progress page shows it on the way.
        stage.download_control({"rules": {fetched: {"fault": "slow", "bytes_per_second": 600000}}})
        state.reset()
        browser = gui.BrowserRecorder(work)
        setup_log, product_log = work / "setup.log", work / "product.log"
        plan = work / "setup-plan.txt"
        plan.write_text("0 3000\n")   # one run: three seconds, exit code 0
        env = dict(LOCALE, FERNCREST_SETUP_LOG=conftest.windows_path(setup_log),
                   FERNCREST_SETUP_PLAN=conftest.windows_path(plan),
                   FERNCREST_SETUP_PRODUCT=conftest.windows_path(os.path.join(gui.FIXTURES, DEMO_PRODUCT)),
                   FERNCREST_PRODUCT_LOG=conftest.windows_path(product_log))
        gui.xdotool("mousemove", 5, 5)

        log(f"== {INSTALLER_NAME} under Wine ({gui.FLAVOUR} prefix) on display {os.environ.get('DISPLAY')}")
        program = gui.Program(gui.INSTALLER, work / "run", name=INSTALLER_NAME, env=env)
        window = program.wait_window(gui.MAIN_CLASS, timeout=30)
        log(f"  main window at {window.rect[:2]}, {window.rect[2]}x{window.rect[3]}, "
            f"Windows pid {window.pid}, {time.time() - program.started:.1f} s after start")

        def keep(name, image=None):
            path = outdir / f"{len(shots) + 1:02d}-{name}.png"
            image = image or gui.screenshot()
            x, y, w, h = window.rect
            image.crop((x, y, x + w, y + h)).save(path)
            shots.append(path)
            log(f"  {name}: {path}")

        def step(name, page, click=None, at=None):
            if click:
                log(f"  click {click}")
                gui.click(window, *at)
            if page and not wait_page(window, page):
                raise AssertionError(f"the {page} page did not show after the click on {click}")
            keep(name)

        step("welcome", "welcome")
        step("custom", "custom", "自定义安装", WELCOME_CUSTOM)
        step("welcome-again", "welcome", "返回", CUSTOM_BACK)
        log("  click 立即安装")
        gui.click(window, *WELCOME_INSTALL)

        # The progress page until the finished page shows: the bar sampled,
        # a screenshot on the way through the download and in the setup run.
        deadline = time.time() + 120
        samples, kept = [], set()
        while True:
            shot = gui.screenshot()
            if on_finished_page(window, shot):
                break
            if on_progress_page(window, shot):
                percent = gui.bar_percent(window, shot)
                samples.append(percent)
                part = "download" if 0 < percent < 80 else "setup" if percent >= 80 else None
                if part and part not in kept:
                    kept.add(part)
                    keep(f"progress-{part}", shot)
            if time.time() > deadline:
                raise AssertionError(f"no finished page within 120 s (bar: {samples})")
            time.sleep(0.25)
        log(f"  the progress bar as sampled: {' '.join(f'{p}%' for p in dict.fromkeys(samples))}")
        time.sleep(0.3)
        keep("finished")
        log("  click 马上恢复")
        gui.click_element(window, gui.FINISHED["start"])
        code = program.wait(20)
        log(f"== the installer ended, exit code {code}")

        runs = [line[len("line="):] for line in read_lines(setup_log) if line.startswith("line=")]
        log("== the setup program's run")
        for line in runs:
            log(f"  {line}")
        if not runs:
            log("  (it did not run)")
        exe = gui.reg_value(gui.UNINSTALL_KEY, "DisplayIcon")
        location = gui.reg_value(gui.UNINSTALL_KEY, "InstallLocation")
        version = gui.reg_value(gui.UNINSTALL_KEY, "DisplayVersion")
        installed = bool(exe) and os.path.isfile(gui.unix_path(exe))
        log("== the product")
        log(f"  installed at {location} (uninstall entry: DisplayIcon {exe}, DisplayVersion {version}; "
            f"{'the file is there' if installed else 'NO FILE'})")
        starts = gui.wait_until(lambda: read_lines(product_log), 10) or []
        log(f"  its starts: {starts or 'none'}")
        config = os.path.join(state.velmor_appdata, "FERNCREST", "config.ini")
        log(f"== {gui.appdata()}\\VelmorPkg\\FERNCREST\\config.ini")
        for line in read_lines(config) or ["  (no such file)"]:
            log(f"  {line}")
        log("== addresses opened in the browser")
        for url in browser.urls(1, timeout=5) or ["(none)"]:
            log(f"  {url}")

        log(f"== analytics events of the run (Windows pid {window.pid}, from the collector)")
        events = stage.events(window.pid, wait_for="vSoftQuit", seconds=15)
        for name, props in events:
            text = ", ".join(f"{k}={v}" for k, v in props.items())
            log(f"  {name}  {text}")
        if not events:
            log("  (none)")
        log("== what the gateway and the download server saw")
        for e in conftest.read_jsonl(stage.state / "gateway.jsonl"):
            if e.get("event") == "request":
                log(f"  gateway   {e.get('method')} {e.get('path')}  -> {e.get('status')}")
            elif e.get("event") == "connection":
                log(f"  gateway   a connection without a request (from {e.get('peer')})")
        for e in stage.requests():
            log(f"  download  {e.get('method')} {e.get('path')} {e.get('range') or ''} -> {e.get('status')}")
        log(f"== screenshots in {outdir}")
        ok = code == 0 and len(runs) == 1 and installed and starts == ["started show=1 flag=1"]
        log("== demo passed" if ok else "== demo FAILED")
        return 0 if ok else 1
    except AssertionError as e:
        log(f"== demo FAILED: {e}")
        path = outdir / "failure-screen.png"
        gui.screenshot(path)
        log(f"  the whole screen: {path}")
        if program:
            log("  the installer's output:\n" + program.log()[-2000:])
        return 1
    finally:
        if program:
            program.stop()
        stage.close()
        state.reset()
        shutil.rmtree(work, ignore_errors=True)


# --- first paint -----------------------------------------------------------------

class XImageFuncs(ctypes.Structure):
    _fields_ = [(name, ctypes.c_void_p) for name in
                ("create_image", "destroy_image", "get_pixel", "put_pixel", "sub_image", "add_pixel")]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("f", XImageFuncs)]


class ScreenPixel:
    """One pixel of the root window straight from the X server (XGetImage of
    1x1): a read takes well under a millisecond, where a screenshot takes
    tens."""

    ZPIXMAP = 2

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        assert self.display, f"cannot open display {os.environ.get('DISPLAY')}"
        self.root = x.XDefaultRootWindow(self.display)
        self.get_pixel = ctypes.CFUNCTYPE(ctypes.c_ulong, ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int)
        self.destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))

    def __call__(self, sx, sy):
        image = self.x.XGetImage(self.display, self.root, sx, sy, 1, 1, 0xFFFFFFFF, self.ZPIXMAP)
        assert image, "XGetImage failed"
        value = self.get_pixel(image.contents.f.get_pixel)(image, 0, 0)
        self.destroy(image.contents.f.destroy_image)(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def close(self):
        self.x.XCloseDisplay(self.display)


SYSTEM_PROGRAMS = {"services.exe", "explorer.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
                   "rpcss.exe", "conhost.exe", "start.exe", "tabtip.exe"}


def user_programs():
    """Linux processes running a Windows program of the user's in this
    prefix (wine's own services and desktop left out; other prefixes' runs,
    which share the machine, too)."""
    prefix = os.path.realpath(conftest.PREFIX).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0].decode("utf-8", "replace")
            name = first.replace("\\", "/").rsplit("/", 1)[-1].lower()
            if not name.endswith(".exe") or name in SYSTEM_PROGRAMS:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if any(v.startswith(b"WINEPREFIX=") and os.path.realpath(v[11:]) == prefix for v in environment):
            found.append((int(entry), first))
    return found


def memory_of(unix_pid):
    """VmHWM and VmRSS (KiB) of the Linux process."""
    values = {}
    try:
        with open(f"/proc/{unix_pid}/status") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("VmHWM", "VmRSS"):
                    values[key] = int(rest.split()[0])
    except OSError:
        pass
    return values


def colour_shows(screen, point, colour, program, deadline, step):
    """The time COLOUR is first seen at the screen POINT, or None when the
    deadline passed or the program ended first."""
    while time.time() < deadline:
        if gui.near(screen(*point), colour, 12):
            return time.time()
        if not program.running():
            return None
        time.sleep(step)
    return None


def one_start(kind, folder, screen, hold):
    """Starts KIND ("ferncrest" or "bare") cold and returns its figures:
    ms from the process start until its colour shows at the probe point."""
    probe, colour = (WELCOME_INSTALL, BLUE) if kind == "ferncrest" else (WELCOME_INSTALL, BARE_GREEN)
    sx, sy = WINDOW_AT[0] + probe[0], WINDOW_AT[1] + probe[1]
    waited = wait_until(lambda: not user_programs(), 15, 0.1)
    if not waited:
        raise AssertionError(f"programs still run in the prefix: {user_programs()}")
    if not wait_until(lambda: not gui.near(screen(sx, sy), colour, 12), 5, 0.05):
        raise AssertionError("the probe point already shows the colour before the start")
    if kind == "ferncrest":
        gui.PrefixState().reset()
        program_log = None
        program = gui.Program(gui.INSTALLER, folder, name=INSTALLER_NAME, env=LOCALE)
    else:
        program_log = os.path.join(folder, "bare.log")
        if os.path.exists(program_log):
            os.unlink(program_log)
        program = gui.Program(gui.BARE_WINDOW, folder, args=["--log", conftest.windows_path(program_log)],
                              env=LOCALE)
    started = program.started
    result = {"kind": kind}
    try:
        painted = colour_shows(screen, (sx, sy), colour, program, started + 30, 0.002)
        if painted is None:
            raise AssertionError(f"{kind}: no {colour} at {(sx, sy)} within 30 s "
                                 f"(running: {program.running()}; output: {program.log()[-500:]!r})")
        result["first_paint_ms"] = round((painted - started) * 1000, 1)
        if program_log:
            # The program's own count, from its process creation (Windows' clock).
            lines = wait_until(lambda: [l for l in open(program_log).read().split("\n") if l.startswith("paint ")]
                               if os.path.exists(program_log) else [], 5)
            if lines:
                result["self_reported_ms"] = int(lines[0].split()[1])
        time.sleep(hold)
        unix_pid = program.unix_pid()
        if unix_pid:
            result.update(memory_of(unix_pid))
        result["ended"] = close(kind, program)
    finally:
        program.stop()
    return result


def close(kind, program):
    """Ends the program the way a user does: 'clean' or 'killed'."""
    try:
        if kind == "bare":
            gui.post(gui.BARE_WINDOW_CLASS, "WM_CLOSE")
        else:
            window = program.wait_window(gui.MAIN_CLASS, timeout=10)
            gui.click(window, *WELCOME_CLOSE)
            dialog = wait_until(lambda: next(iter(w for w in gui.windows(pid=window.pid, visible=True)
                                                  if w.window_class != gui.MAIN_CLASS), None), 10, 0.2)
            if dialog:
                gui.click(dialog, *CONFIRM)
        program.wait(20)
        return "clean"
    except AssertionError:
        return "killed"


def startup(outfile, runs, hold):
    work = pathlib.Path(tempfile.mkdtemp(prefix="ferncrest-startup-"))
    stage = conftest.Stage(work)
    fallback = None
    screen = ScreenPixel()
    results = {"runs": runs, "hold_s": hold, "cases": {}}
    try:
        settings_json = os.path.join(conftest.BUILD, "settings.json")
        fallback = conftest.Service("fallback", ["/usr/bin/python3", os.path.join(conftest.SERVICES, "gateway.py"),
                                                 settings_json, "--address", stage.settings["gateway_fallback_ip"],
                                                 "--state", str(stage.state)], str(work))
        announce_demo_package(stage)
        with open(stage.state / "gateway-control.json") as f:
            answering = json.load(f)
        gui.xdotool("mousemove", 5, 5)
        cases = [("gateway answering", answering),
                 ("gateway silent", {"rules": {"any": {"fault": "stall", "hold_ms": 120000}}})]
        for case, control in cases:
            stage.gateway_control(control)
            rows = []
            log(f"startup: {case}: a first start of each (not counted), then {runs} alternating")
            for i in range(runs + 1):
                for kind in ("bare", "ferncrest"):
                    row = one_start(kind, work / f"run-{kind}", screen, hold)
                    row["counted"] = i > 0
                    rows.append(row)
                    log(f"startup:   {kind:9} {row['first_paint_ms']:7.1f} ms"
                        + (f" (own count {row['self_reported_ms']} ms)" if "self_reported_ms" in row else "")
                        + f"  VmHWM {row.get('VmHWM', 0) / 1024:.1f} MiB  {row['ended']}"
                        + ("" if row["counted"] else "  (first, not counted)"))
            requests = [e for e in conftest.read_jsonl(stage.state / "gateway.jsonl") if e.get("event") == "request"]
            results["cases"][case] = {"rows": rows, "gateway_requests": len(requests),
                                      "gateway_kinds": sorted({e.get("kind") for e in requests if e.get("kind")})}
            (stage.state / "gateway.jsonl").unlink(missing_ok=True)
        results["wine"] = os.popen("wine --version").read().strip()
        with open(outfile, "w") as f:
            json.dump(results, f, indent=1)
        return 0
    except AssertionError as e:
        log(f"startup: FAILED: {e}")
        return 1
    finally:
        screen.close()
        if fallback:
            fallback.stop()
        stage.close()
        shutil.rmtree(work, ignore_errors=True)


# --- a whole installation, timed -------------------------------------------------

def install(outfile, timeout):
    """One installation against the caller's services: seconds from the
    process start to the welcome page, to the click, to the finished page,
    and VmHWM of the Linux process running the installer by then."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="ferncrest-install-"))
    screen = ScreenPixel()
    program = None
    result = {"ok": False}
    try:
        waited = wait_until(lambda: not user_programs(), 15, 0.1)
        if not waited:
            raise AssertionError(f"programs still run in the prefix: {user_programs()}")
        gui.PrefixState().reset()
        gui.xdotool("mousemove", 5, 5)
        program = gui.Program(gui.INSTALLER, work / "run", name=INSTALLER_NAME, env=LOCALE)
        started = program.started
        window = program.wait_window(gui.MAIN_CLASS, timeout=30)
        x, y = window.rect[0], window.rect[1]
        sx, sy = x + WELCOME_PROBE[0], y + WELCOME_PROBE[1]
        if not wait_until(lambda: gui.near(screen(sx, sy), BLUE, 12), 30, 0.005):
            raise AssertionError("no welcome page within 30 s")
        welcome = time.time()
        gui.xdotool("mousemove", x + WELCOME_INSTALL[0], y + WELCOME_INSTALL[1], "sleep", 0.05, "click", 1)
        clicked = time.time()
        fx, fy = gui.corner(gui.FINISHED["start"])
        finished_at = (x + fx, y + fy)
        hwm = {}
        finished = colour_shows(screen, finished_at, BLUE, program, clicked + timeout, 0.005)
        if finished is None:
            raise AssertionError(f"no finished page within {timeout} s of the click "
                                 f"(running: {program.running()}; output: {program.log()[-500:]!r})")
        unix_pid = program.unix_pid()
        if unix_pid:
            hwm = memory_of(unix_pid)
        result.update(ok=True, welcome_s=round(welcome - started, 3), click_s=round(clicked - started, 3),
                      finished_s=round(finished - started, 3), after_click_s=round(finished - clicked, 3), **hwm)
        gui.click_element(window, gui.FINISHED["close"])
        try:
            result["exit_code"] = program.wait(20)
        except AssertionError:
            result["exit_code"] = None
        return 0
    except AssertionError as e:
        result["error"] = str(e)
        log(f"install: FAILED: {e}")
        return 1
    finally:
        with open(outfile, "w") as f:
            json.dump(result, f, indent=1)
        screen.close()
        if program:
            program.stop()
        gui.PrefixState().reset()
        shutil.rmtree(work, ignore_errors=True)


# --- peak working set over a whole installation ------------------------------------

def one_installation(stage, folder):
    """One installation from the welcome page to the product's start: the
    Linux process's VmHWM and VmRSS (KiB) as last read before it ended, and
    whether the setup program ran."""
    state = gui.PrefixState()
    state.reset()
    setup_log = folder / "setup.log"
    plan = folder / "setup-plan.txt"
    folder.mkdir(parents=True, exist_ok=True)
    setup_log.unlink(missing_ok=True)
    plan.write_text("0 1000\n")   # one run: one second, exit code 0
    env = dict(LOCALE, FERNCREST_SETUP_LOG=conftest.windows_path(setup_log),
               FERNCREST_SETUP_PLAN=conftest.windows_path(plan),
               FERNCREST_SETUP_PRODUCT=conftest.windows_path(os.path.join(gui.FIXTURES, DEMO_PRODUCT)))
    program = gui.Program(gui.INSTALLER, folder / "run", name=INSTALLER_NAME, env=env)
    memory = {}
    try:
        window = program.wait_window(gui.MAIN_CLASS, timeout=30)
        if not wait_page(window, "welcome"):
            raise AssertionError("no welcome page")
        unix_pid = program.unix_pid()
        gui.click(window, *WELCOME_INSTALL)
        deadline = time.time() + 120
        while not on_finished_page(window, gui.screenshot()):
            memory = memory_of(unix_pid) or memory
            if time.time() > deadline or not program.running():
                raise AssertionError("no finished page within 120 s")
            time.sleep(0.25)
        time.sleep(0.3)
        gui.click_element(window, gui.FINISHED["start"])
        # VmHWM only grows: the last figure before the end is the run's peak.
        deadline = time.time() + 20
        while program.running() and time.time() < deadline:
            memory = memory_of(unix_pid) or memory
            time.sleep(0.05)
        code = program.wait(5)
        runs = [line for line in read_lines(setup_log) if line.startswith("line=")]
        return dict(memory, exit_code=code, setup_runs=len(runs))
    finally:
        program.stop()
        state.reset()


def installation(outfile, runs):
    work = pathlib.Path(tempfile.mkdtemp(prefix="ferncrest-installation-"))
    stage = conftest.Stage(work)
    results = {"runs": runs, "rows": []}
    try:
        announce_demo_setup(stage)
        gui.xdotool("mousemove", 5, 5)
        for i in range(runs):
            row = one_installation(stage, work / f"install-{i}")
            results["rows"].append(row)
            log(f"installation: VmHWM {row.get('VmHWM', 0) / 1024:.1f} MiB, exit code {row['exit_code']}, "
                f"setup runs {row['setup_runs']}")
        with open(outfile, "w") as f:
            json.dump(results, f, indent=1)
        return 0
    except AssertionError as e:
        log(f"installation: FAILED: {e}")
        return 1
    finally:
        stage.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("demo")
    d.add_argument("outdir")
    i = sub.add_parser("install")
    i.add_argument("outfile")
    i.add_argument("--timeout", type=float, default=300, help="seconds from the click to the finished page at most")
    s = sub.add_parser("startup")
    s.add_argument("outfile")
    s.add_argument("--runs", type=int, default=7)
    s.add_argument("--hold", type=float, default=3.0, help="seconds on the first page before the memory is read")
    i = sub.add_parser("installation")
    i.add_argument("outfile")
    i.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    for name in ("FERNCREST_BUILD", "FERNCREST_WINE_RUN", "FERNCREST_PREFIX", "DISPLAY"):
        if not os.environ.get(name):
            parser.error(f"{name} is not set (run through scripts/demo.sh or scripts/bench.sh)")
    if args.command == "demo":
        return demo(args.outdir)
    if args.command == "install":
        return install(args.outfile, args.timeout)
    if args.command == "installation":
        if not 1 <= args.runs <= 10:
            parser.error("--runs takes 1 to 10")
        return installation(args.outfile, args.runs)
    if not 1 <= args.runs <= 50:
        parser.error("--runs takes 1 to 50")
    return startup(args.outfile, args.runs, args.hold)


if __name__ == "__main__":
    sys.exit(main())
