"""Real windows under Wine on the virtual display: start a program, find its
windows (winprobe), look at them (screenshots and pixel probes in client
coordinates), drive them like a person (xdotool), and put the prefix back the
way a fresh machine has it.

Every wait is bounded; a helper that gives up raises AssertionError with what
it saw, so a failing test says why.
"""
import glob
import json
import os
import shutil
import subprocess
import time

from conftest import BUILD, FLAVOUR, PREFIX, WINE_RUN, windows_path

FIXTURES = os.path.join(BUILD, "tests", "fixtures")
WINPROBE = os.path.join(FIXTURES, "winprobe.exe")
BARE_WINDOW = os.path.join(FIXTURES, "barewindow.exe")
BARE_WINDOW_CLASS = "Ferncrest-Test-BareWindow"
INSTALLER = os.path.join(BUILD, "ferncrest.exe")

MAIN_CLASS = "VelmorPkg-Window-3F7B9E21-6D4C-4A8B-B05E-92C7D14E6A3F"
UNINSTALL_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{3F7B9E21-6D4C-4A8B-B05E-92C7D14E6A3F}_is1"
BROWSER_KEY = r"HKCU\Software\Wine\WineBrowser"

# The 144-dpi prefix scales every design size by 1.5.
SCALE = 1.5 if FLAVOUR == "win64dpi" else 1.0
SCREEN = (1280, 800)


def scaled(*values):
    """Design sizes (96 dpi) as this prefix shows them."""
    out = tuple(int(v * SCALE) for v in values)
    return out[0] if len(out) == 1 else out


def centred(width, height):
    """Where a window of this design size lands when centred on the screen."""
    w, h = scaled(width, height)
    return ((SCREEN[0] - w) // 2, (SCREEN[1] - h) // 2, w, h)


# --- wine ------------------------------------------------------------------------

def wine(*args, timeout=30, cwd=None, env=None):
    """Runs a Windows program to its end: CompletedProcess (text).

    Output goes through files, not pipes: a wine process started on the way
    (the desktop, a service) may inherit the handles and keep a pipe open
    long after the program has ended."""
    import tempfile
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([WINE_RUN, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=cwd,
                                   env=env)
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(process.args, code, out.read().decode("utf-8", "replace"),
                                           err.read().decode("utf-8", "replace"))


def probe(*args, timeout=30):
    """winprobe ARGS: (exit code, [one dict per JSON line])."""
    done = wine(WINPROBE, *[str(a) for a in args], timeout=timeout)
    lines = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    return done.returncode, lines


class Window:
    """One top-level window as winprobe saw it. rect and client are
    (x, y, width, height) in screen coordinates."""

    def __init__(self, info):
        self.info = info
        self.hwnd = info["hwnd"]
        self.window_class = info["class"]
        self.title = info["title"]
        self.pid = info["pid"]
        self.rect = tuple(info["rect"])
        self.client = tuple(info["client"])
        self.visible = info["visible"]
        self.topmost = info["topmost"]
        self.layered = info["layered"]
        self.owner = info["owner"]
        self.owner_class = info["owner_class"]

    @property
    def target(self):
        return f"#{self.hwnd}"

    def screen_point(self, x, y):
        """Client coordinates to screen coordinates."""
        return self.client[0] + x, self.client[1] + y

    def refreshed(self):
        """The same window as it is now, or None when it is gone."""
        found = [w for w in windows() if w.hwnd == self.hwnd]
        return found[0] if found else None

    def __repr__(self):
        return f"Window({self.window_class!r} {self.title!r} pid {self.pid} rect {self.rect} visible {self.visible})"


def windows(window_class=None, pid=None, visible=False):
    args = ["list"]
    if window_class:
        args += ["--class", window_class]
    if pid:
        args += ["--pid", pid]
    if visible:
        args.append("--visible")
    code, lines = probe(*args)
    assert code == 0, f"winprobe list failed ({code})"
    return [Window(line) for line in lines]


def wait_window(window_class, pid=None, timeout=20):
    """The first visible window of the class (of process PID) within TIMEOUT s."""
    args = ["wait", window_class, "--timeout", int(timeout * 1000)]
    if pid:
        args += ["--pid", pid]
    code, lines = probe(*args, timeout=timeout + 15)
    if code == 0 and lines:
        return Window(lines[0])
    raise AssertionError(f"no visible {window_class!r} window within {timeout} s; windows: "
                         f"{[w for w in windows() if w.visible]}")


def wait_window_gone(window_class, pid=None, timeout=20):
    args = ["wait", window_class, "--gone", "--timeout", int(timeout * 1000)]
    if pid:
        args += ["--pid", pid]
    code, _ = probe(*args, timeout=timeout + 15)
    return code == 0


def post(target, message, wparam=0, lparam=0, pid=None):
    """Posts MESSAGE (a number or a name such as "WM_CLOSE") to TARGET (a class
    name, a Window or "#hwnd"); True when a window took it."""
    target = target.target if isinstance(target, Window) else target
    args = ["post", target, message, wparam, lparam] + (["--pid", pid] if pid else [])
    code, _ = probe(*args)
    return code == 0


def send(target, message, wparam=0, lparam=0, timeout_ms=5000):
    """Sends MESSAGE and waits at most TIMEOUT_MS: (answered, result)."""
    target = target.target if isinstance(target, Window) else target
    code, lines = probe("send", target, message, wparam, lparam, "--timeout", timeout_ms,
                        timeout=timeout_ms / 1000 + 15)
    if not lines:
        return False, None
    return lines[0]["answered"], lines[0]["result"]


def send_in_background(target, message, wparam=0, lparam=0, timeout_ms=10000):
    """A sent message that may not return while its receiver runs a nested
    loop (a dialog): the winprobe process; wait() on it, bounded."""
    target = target.target if isinstance(target, Window) else target
    return subprocess.Popen([WINE_RUN, WINPROBE, "send", target, str(message), str(wparam), str(lparam),
                             "--timeout", str(timeout_ms)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)


def edits(target):
    """The Edit controls inside TARGET: dicts with hwnd, text, rect (screen),
    in_parent (parent client coordinates) and visible."""
    target = target.target if isinstance(target, Window) else target
    _, lines = probe("edit", target)
    return lines


def children(target):
    """Every child window of TARGET (a message box's texts and buttons): dicts
    with hwnd, class, text, rect (screen), in_parent and visible."""
    target = target.target if isinstance(target, Window) else target
    _, lines = probe("children", target)
    return lines


def has_tray_icon(target, icon_id=0):
    target = target.target if isinstance(target, Window) else target
    code, _ = probe("tray", target, icon_id)
    return code == 0


class ForeignWindow:
    """A window of another program with a class of our choosing, which logs
    every message at or above WM_APP (e.g. 0x80FF) it receives."""

    def __init__(self, window_class, log_path, seconds=60):
        self.log = log_path
        self.process = subprocess.Popen([WINE_RUN, WINPROBE, "foreign", window_class, windows_path(log_path),
                                         "--seconds", str(seconds)], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = _read_line(self.process, 20)
        assert line.startswith("{"), f"the foreign window did not come up: {line!r}"
        self.window = Window(json.loads(line))

    def messages(self):
        """[(message, wparam, lparam)] received so far."""
        try:
            with open(self.log, encoding="ascii") as f:
                rows = [line.split() for line in f if line.startswith("0x")]
        except FileNotFoundError:
            return []
        return [(int(m, 16), int(w), int(l)) for m, w, l in rows]

    def close(self):
        if self.process.poll() is None:
            post(self.window, "WM_CLOSE")
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)


def _read_line(process, seconds):
    import threading
    box = []
    reader = threading.Thread(target=lambda: box.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(seconds)
    return box[0] if box else ""


# --- looking ---------------------------------------------------------------------

def screenshot(path=None):
    """The whole virtual screen as a PIL image (RGB); also saved to PATH."""
    from PIL import Image
    target = str(path) if path else f"/tmp/ferncrest-shot-{os.getpid()}.png"
    subprocess.run(["import", "-window", "root", target], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with Image.open(target) as image:
        shot = image.convert("RGB")
    if not path:
        os.unlink(target)
    return shot


def pixel(window, x, y, image=None):
    """The colour (r, g, b) at client point (x, y) of WINDOW."""
    image = image or screenshot()
    return image.getpixel(window.screen_point(x, y))


def rgb(hex_colour):
    value = int(hex_colour.lstrip("#"), 16)
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def near(colour, expected, tolerance=8):
    """COLOUR within TOLERANCE per channel of EXPECTED ("RRGGBB" or a tuple)."""
    expected = rgb(expected) if isinstance(expected, str) else expected
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def count_colour(window, box, expected, tolerance=40, image=None):
    """How many pixels in the client box (left, top, right, bottom) of WINDOW
    are near EXPECTED: ink of a colour, e.g. red hint text."""
    image = image or screenshot()
    left, top = window.screen_point(box[0], box[1])
    right, bottom = window.screen_point(box[2], box[3])
    crop = image.crop((left, top, right, bottom))
    expected = rgb(expected) if isinstance(expected, str) else expected
    return sum(1 for colour in crop.getdata() if near(colour, expected, tolerance))


def wait_until(condition, seconds=10, step=0.2):
    """The first true value of CONDITION() within SECONDS, else its last value."""
    deadline = time.time() + seconds
    while True:
        value = condition()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def wait_pixel(window, x, y, expected, tolerance=8, timeout=5):
    """Waits until client point (x, y) shows EXPECTED; the last colour seen."""
    deadline = time.time() + timeout
    while True:
        colour = pixel(window, x, y)
        if near(colour, expected, tolerance) or time.time() > deadline:
            return colour
        time.sleep(0.2)


# --- driving ---------------------------------------------------------------------

def xdotool(*args, timeout=20):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=timeout,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def move(window, x, y, settle=0.25):
    """The pointer to client point (x, y) (a hover)."""
    sx, sy = window.screen_point(x, y)
    xdotool("mousemove", sx, sy, "sleep", settle)


def press(window, x, y):
    sx, sy = window.screen_point(x, y)
    xdotool("mousemove", sx, sy, "sleep", 0.25, "mousedown", 1)


def release(window=None, x=None, y=None):
    if window is not None:
        sx, sy = window.screen_point(x, y)
        xdotool("mousemove", sx, sy, "sleep", 0.2, "mouseup", 1)
    else:
        xdotool("mouseup", 1)


def click(window, x, y, hold=0.1):
    """A real click at client point (x, y): move, settle, press, hold, release."""
    sx, sy = window.screen_point(x, y)
    xdotool("mousemove", sx, sy, "sleep", 0.25, "mousedown", 1, "sleep", hold, "mouseup", 1, "sleep", 0.1)


def drag(window, start, end, steps=4):
    """Press at client START, move in STEPS to client END, release."""
    sx, sy = window.screen_point(*start)
    ex, ey = window.screen_point(*end)
    args = ["mousemove", sx, sy, "sleep", 0.25, "mousedown", 1, "sleep", 0.2]
    for i in range(1, steps + 1):
        args += ["mousemove", sx + (ex - sx) * i // steps, sy + (ey - sy) * i // steps, "sleep", 0.1]
    xdotool(*args, "sleep", 0.2, "mouseup", 1)


def park_pointer():
    """The pointer to the screen's top-left corner, away from where windows
    open (one opening under it would take it as a hover)."""
    xdotool("mousemove", 0, 0)


def key(*names):
    """Key presses by X name: "Return", "End", "shift+Home", "BackSpace", "alt+F4"."""
    xdotool("key", "--delay", 60, *names)


def type_text(text):
    xdotool("type", "--delay", 60, text, timeout=20 + len(text) * 0.2)


# --- the program under test ----------------------------------------------------

class Program:
    """A Windows program started under wine, from a copy named NAME in FOLDER
    (the installer reads its channel from its file name)."""

    def __init__(self, source, folder, name=None, args=(), env=None):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(str(folder), name or os.path.basename(source))
        shutil.copyfile(source, self.path)
        self.windows_path = windows_path(self.path)
        self.output = open(self.path + ".out", "w")
        environment = dict(os.environ, **(env or {}))
        self.process = subprocess.Popen([WINE_RUN, self.path, *args], cwd=str(folder), stdin=subprocess.DEVNULL,
                                        stdout=self.output, stderr=subprocess.STDOUT, env=environment,
                                        start_new_session=True)
        self.started = time.time()
        self.pid = None  # the Windows process id, known once a window was found

    def wait_window(self, window_class, timeout=30):
        """Its first visible window of WINDOW_CLASS; remembers its Windows pid."""
        window = wait_window(window_class, pid=self.pid, timeout=timeout)
        if self.pid is None:
            self.pid = window.pid
        return window

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=15):
        """The exit code, waiting at most TIMEOUT s (AssertionError after)."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{os.path.basename(self.path)} still runs after {timeout} s") from None

    def stop(self):
        """Ends it if it still runs (the test's clean-up, not a test step)."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 9)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.output.close()

    def unix_pid(self):
        """The Linux process that runs the exe: its command line names the copy."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    first = f.read().split(b"\0")[0].decode("utf-8", "replace")
            except OSError:
                continue
            if first in (self.path, self.windows_path):
                return int(entry)
        return None

    def cpu_seconds(self):
        """User and system CPU time the exe's process has used so far."""
        pid = self.unix_pid()
        assert pid is not None, f"no process runs {self.path}"
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
        # After the name: state is field 3, utime 14 and stime 15 (1-based).
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def cpu_share(self, seconds=2.0):
        """The share of one core the exe used over the next SECONDS."""
        before = self.cpu_seconds()
        time.sleep(seconds)
        return (self.cpu_seconds() - before) / seconds

    def log(self):
        if not self.output.closed:
            self.output.flush()
        with open(self.path + ".out", encoding="utf-8", errors="replace") as f:
            return f.read()


# --- the prefix ------------------------------------------------------------------

def unix_path(path):
    """A Windows path of the prefix (C:\\... or Z:\\...) as a Linux path."""
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/").lstrip("/")
    if drive == "Z:":
        return "/" + rest
    assert drive == "C:", f"no such drive in the prefix: {path}"
    return os.path.join(PREFIX, "drive_c", rest)


_appdata = []


def appdata():
    """%APPDATA% of the prefix's user, as Windows names it (same layout in the
    XP prefix under Wine 8: C:\\users\\<user>\\AppData\\Roaming)."""
    if not _appdata:
        done = wine("cmd", "/c", "echo %APPDATA%")
        value = done.stdout.strip().splitlines()[-1].strip() if done.stdout.strip() else ""
        assert value[1:3] == ":\\", f"no %APPDATA% from cmd: {done.stdout!r} {done.stderr!r}"
        _appdata.append(value)
    return _appdata[0]


def reg(*args, timeout=30):
    """wine reg ARGS in the 32-bit view (the installer is a 32-bit program)."""
    return wine("reg", *args, "/reg:32", timeout=timeout)


def reg_value(key, name):
    """The data of a REG_SZ value, or None."""
    done = reg("query", key, "/v", name)
    for line in done.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2]
    return None


class PrefixState:
    """What the installer leaves in a prefix: its folder under %APPDATA% (the
    settings, the package cache and the analytics outbox, whose unsent records
    would otherwise reach the next test's collector), the product's uninstall
    entry, the product folder, the browser setting and stale run folders."""

    PRODUCT_FOLDER = r"C:\Program Files\Velmor\Ferncrest"

    def __init__(self):
        self.velmor_appdata = unix_path(appdata() + r"\VelmorPkg")

    def reset(self):
        shutil.rmtree(self.velmor_appdata, ignore_errors=True)
        for program_files in ("Program Files", "Program Files (x86)"):
            shutil.rmtree(os.path.join(PREFIX, "drive_c", program_files, "Velmor"), ignore_errors=True)
        # Run folders on C: only: Z: is the machine's root, shared with every
        # other prefix and test run.
        for folder in glob.glob(os.path.join(PREFIX, "drive_c", "VelmorPkg_*")):
            shutil.rmtree(folder, ignore_errors=True)
        reg("delete", UNINSTALL_KEY, "/f")
        reg("delete", BROWSER_KEY, "/f")

    def outbox(self):
        return os.path.join(self.velmor_appdata, "KvtData", "outbox.jsonl")

    @staticmethod
    def run_folders():
        """Run folders at the roots of C: and Z: (Linux paths)."""
        return sorted(glob.glob(os.path.join(PREFIX, "drive_c", "VelmorPkg_*")) + glob.glob("/VelmorPkg_*"))

    @staticmethod
    def write_uninstall_entry(display_icon, **values):
        """The product's uninstall entry in the 32-bit view: DisplayIcon and any
        other REG_SZ values (DisplayVersion="2.1.0.8", ...)."""
        for name, data in [("DisplayIcon", display_icon), *values.items()]:
            done = reg("add", UNINSTALL_KEY, "/v", name, "/t", "REG_SZ", "/d", data, "/f")
            assert done.returncode == 0, done.stderr

    def install_product(self, version="1.2.3.4", folder=None):
        """A fake installed product: the fixture exe of VERSION (1.2.3.4 or
        9.8.7.6) as FOLDER\\Ferncrest.exe, and the uninstall entry naming it.
        Returns the exe's Windows path."""
        source = {"1.2.3.4": "product.exe", "9.8.7.6": "product_zh.exe"}[version]
        folder = folder or self.PRODUCT_FOLDER
        exe = folder + r"\Ferncrest.exe"
        os.makedirs(unix_path(folder), exist_ok=True)
        shutil.copyfile(os.path.join(FIXTURES, source), unix_path(exe))
        self.write_uninstall_entry(exe, InstallLocation=folder + "\\")
        return exe


class BrowserRecorder:
    """Wine's winebrowser made to run a script that records every address the
    shell opens (licence, manual download, welcome pages)."""

    def __init__(self, folder):
        self.file = os.path.join(str(folder), "browser-urls.txt")
        self.script = os.path.join(str(folder), "record-url.sh")
        with open(self.script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.file}"\n')
        os.chmod(self.script, 0o755)
        done = wine("reg", "add", BROWSER_KEY, "/v", "Browsers", "/t", "REG_SZ", "/d", self.script, "/f")
        assert done.returncode == 0, done.stderr

    def urls(self, count=1, timeout=10):
        """The addresses so far, waiting (bounded) until there are COUNT."""
        deadline = time.time() + timeout
        while True:
            try:
                with open(self.file, encoding="utf-8") as f:
                    found = [line.strip() for line in f if line.strip()]
            except FileNotFoundError:
                found = []
            if len(found) >= count or time.time() > deadline:
                return found
            time.sleep(0.2)


# --- the installer's pages -------------------------------------------------------

# Element rectangles (left, top, right, bottom) in client coordinates at 96 dpi,
# as tools/gallery prints them for each page.
WELCOME = {
    "close": (562, 24, 578, 40),
    "logo": (20, 52, 580, 186),
    "install": (217, 255, 383, 303),
    "checkbox": (20, 362, 149, 376),
    "licence": (149, 362, 257, 376),
    "hint": (257, 362, 472, 376),
    "custom": (472, 362, 580, 376),
}
CUSTOM = {
    "back": (20, 24, 120, 40),
    "path_label": (44, 136, 126, 160),
    "edit": (126, 132, 515, 164),
    "browse": (515, 136, 556, 160),
    "required": (126, 178, 208, 202),
    "available": (290, 178, 372, 202),
    "warning": (372, 178, 556, 202),
    "join_plan": (126, 224, 556, 240),
    "install": (217, 286, 383, 334),
}
PROGRESS = {
    "banner": (0, 0, 600, 300),
    "hide": (487, 24, 580, 49),
    "status": (48, 323, 552, 346),
    "bar": (48, 357, 552, 365),
}
FINISHED = {
    "close": (562, 24, 579, 41),
    "logo": (20, 54, 580, 173),
    "start": (217, 300, 383, 348),
}
# The cancel confirmation, the installed-version reminder and the progress
# page's dialogs share one layout.
DIALOG = {
    "title_bar": (1, 2, 399, 28),
    "close": (376, 8, 390, 22),
    "first": (213, 150, 288, 179),
    "second": (301, 150, 376, 179),
}
CHECKBOX_PICTURE = 14  # the box at the left of a checkbox element, design pixels

BLUE = "4197FF"        # the install buttons, a checked box
DISABLED = "D8D8D8"    # a disabled install button
RED = "FF4D4F"         # hints and warnings, the close button's hover disc
PAGE_INK = "1A1A1A"    # values on the custom page
BUTTON_GREY = "F2F2F2" # a dialog's first button

WELCOME_CLASS = "BeginChildCloseWnd"
CUSTOM_CLASS = "CustomeChildCloseWnd"
ERROR_CLASS = "ProgressChildCloseWnd"              # the network error dialog ("立即重试", "稍后重试")
DOWNLOAD_REMINDER_CLASS = "ProgressDReminderWnd"   # the offer to download by hand
INSTALL_REMINDER_CLASS = "ProgressIReminderWnd"    # the offer to run the setup program by hand
TRAY_CLASS = "__winex11_standalone_tray"           # Wine's tray window when there is no desktop


def area(rect):
    """A design rectangle as this prefix lays it out."""
    return tuple(int(round(v * SCALE)) for v in rect)


def centre(rect):
    """The middle of a design rectangle, in this prefix's pixels."""
    left, top, right, bottom = area(rect)
    return (left + right) // 2, (top + bottom) // 2


def corner(rect, inset=4):
    """A point just inside the top-left corner of a design rectangle (clear of
    text and rounded corners)."""
    left, top, _, _ = area(rect)
    return left + scaled(inset), top + scaled(inset)


def checkbox_box(rect):
    """The box picture of a checkbox element."""
    left, top, _, bottom = rect
    middle = (top + bottom) / 2
    half = CHECKBOX_PICTURE / 2
    return left, middle - half, left + CHECKBOX_PICTURE, middle + half


def click_element(window, rect):
    click(window, *centre(rect))


def shown_page(window, image=None):
    """"welcome" or "custom", told by where the main window's install button
    is drawn (the two pages place it 31 design pixels apart), else None."""
    image = image or screenshot()

    def button_at(x, y):
        colour = pixel(window, *scaled(x, y), image=image)
        return near(colour, BLUE) or near(colour, DISABLED)

    on_welcome = button_at(221, 259)   # inside the welcome page's button, above the custom page's
    on_custom = button_at(221, 330)    # inside the custom page's button, below the welcome page's
    if on_welcome != on_custom:
        return "welcome" if on_welcome else "custom"
    return None


def start_installer(launch, name="ferncrest_U12345678.exe", source=INSTALLER, env=None, timeout=30):
    """The installer started from a copy called NAME: (Program, its main window)."""
    park_pointer()
    program = launch(source, name=name, env=env)
    return program, program.wait_window(MAIN_CLASS, timeout=timeout)


def bar_percent(window, image=None):
    """The progress page's bar as a percentage: the filled share of its
    middle row."""
    left, top, right, bottom = area(PROGRESS["bar"])
    middle = (top + bottom) // 2
    filled = count_colour(window, (left, middle, right, middle + 1), BLUE, tolerance=40, image=image)
    return round(100 * filled / (right - left))


def tray_icon_point(image=None):
    """(Wine's tray window, the middle of the icon drawn in it in client
    coordinates), or (None, None) when no icon is drawn: the tray's ground is
    white, the icon the pixels that are not."""
    trays = [w for w in windows(TRAY_CLASS) if w.visible]
    if not trays:
        return None, None
    tray = trays[0]
    image = image or screenshot()
    x, y, width, height = tray.client
    ink = [(i, j) for j in range(height) for i in range(width)
           if not near(image.getpixel((x + i, y + j)), (255, 255, 255), 30)]
    if not ink:
        return tray, None
    return tray, (sum(i for i, _ in ink) // len(ink), sum(j for _, j in ink) // len(ink))


def click_tray_icon(timeout=10):
    """A real click on the icon in Wine's tray window (which hands the
    owner its callback message, as a shell's tray does)."""
    deadline = time.time() + timeout
    while True:
        tray, point = tray_icon_point()
        if point or time.time() > deadline:
            break
        time.sleep(0.2)
    assert point, f"no icon in a tray window within {timeout} s: {[w for w in windows() if w.visible]}"
    click(tray, *point)
