"""DLL planting: a product binary run from a folder that also holds DLLs
named like the system DLLs it uses (the marker fixtures), with wine told to
prefer such DLLs over its own, never loads one of them and works as usual.

Wine has no known DLLs: when it loads the imports of its own system DLLs
(shell32 -> shlwapi, user32 -> version, imagehlp -> dbghelp) it searches the
program's folder first, where Windows takes them from the system directory.
The markers name the modules that import them, so such loads are told apart
from the program's own (no importer, or an importer outside the system
directory); those names are then left out, and the program runs once more
with the remaining markers, which must all stay unloaded.
"""
import glob
import os
import shutil
import time

import pytest

import gui
from conftest import BUILD, read_jsonl, windows_path
from test_download import XP, offer

MARKERS = sorted(glob.glob(os.path.join(gui.FIXTURES, "markers", "*.dll")))
NAMES = [os.path.basename(path) for path in MARKERS]
SYSTEM = "c:\\windows\\"


class Load:
    def __init__(self, dll, line):
        process, pid, when, importers = line.rstrip("\n").split("|", 3)
        self.dll = dll
        self.process = process
        self.at_start = when == "static"
        self.importers = [i for i in importers.split(";") if i]

    @property
    def by_system(self):
        """Loaded for a system DLL's imports, not by the program itself."""
        return bool(self.importers) and all(i.lower().startswith(SYSTEM) for i in self.importers)

    def __repr__(self):
        return f"{self.dll} ({'at start' if self.at_start else 'later'}, importers {self.importers or 'none'})"


def plant(folder, binary, names):
    """BINARY and the markers NAMES in a fresh FOLDER; the copy's path."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name in names:
        shutil.copyfile(os.path.join(gui.FIXTURES, "markers", name), os.path.join(folder, name))
    copy = os.path.join(folder, os.path.basename(binary))
    shutil.copyfile(binary, copy)
    return copy


def overrides(names):
    return ";".join(f"{os.path.splitext(name)[0]}=n,b" for name in names)


def loads(folder):
    found = []
    for path in sorted(glob.glob(os.path.join(folder, "*.dll.loaded"))):
        with open(path, encoding="utf-8") as f:
            found += [Load(os.path.basename(path)[:-len(".loaded")], line) for line in f if line.strip()]
    return found


def run_planted(tmp_path, binary, args, check, rounds=4, before_each=None, own_allowed=False):
    """Runs BINARY ARGS from a planted folder until no marker loads (at most
    ROUNDS runs, BEFORE_EACH() before each); CHECK(CompletedProcess) must pass
    on the last run. Returns the names left out. OWN_ALLOWED: loads on the
    program's behalf are left out too instead of failing (for the control,
    which does not restrict its search path)."""
    left_out = set()
    for attempt in range(rounds):
        if before_each:
            before_each()
        names = [n for n in NAMES if n not in left_out]
        folder = str(tmp_path / f"planted{attempt}")
        copy = plant(folder, binary, names)
        env = dict(os.environ, FERNCREST_DLLOVERRIDES=overrides(names))
        done = gui.wine(copy, *args, cwd=folder, env=env, timeout=300)
        found = loads(folder)
        own = [load for load in found if not load.by_system]
        assert own_allowed or not own, f"{os.path.basename(binary)} loaded planted DLLs itself: {own}"
        if not found:
            check(done)
            return left_out
        left_out |= {load.dll for load in found}
    raise AssertionError(f"planted DLLs still loaded for system DLLs after {rounds} runs: {found}")


def test_the_markers_are_taken_when_a_program_loads_them_by_name(tmp_path):
    # The DLLs wine loads on its own in this program (at start-up for its
    # system DLLs, and uxtheme.dll for user32 by name) are left out: already
    # loaded, a LoadLibrary would not load them again.
    at_start = run_planted(tmp_path / "start", gui.WINPROBE, ["list", "--class", "none"], lambda done: None,
                           own_allowed=True)
    names = [n for n in NAMES if n not in at_start]
    assert len(names) >= 10, at_start
    folder = str(tmp_path / "byname")
    copy = plant(folder, gui.WINPROBE, names)
    env = dict(os.environ, FERNCREST_DLLOVERRIDES=overrides(names))
    done = gui.wine(copy, "load", *names, cwd=folder, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    taken = {load.dll for load in loads(folder) if not load.at_start}
    assert taken == set(names)


def test_sigcheck_takes_no_planted_dll(tmp_path):
    signed = os.path.join(gui.FIXTURES, "signed_ok.exe")

    def check(done):
        assert done.returncode == 0 and ": ok (" in done.stdout, done.stdout + done.stderr

    run_planted(tmp_path, os.path.join(BUILD, "tools", "sigcheck.exe"), [windows_path(signed)], check)


def test_pkgfetch_takes_no_planted_dll_through_a_whole_download(stage, packages, tmp_path):
    path, _, _ = offer(stage, packages)
    stage.put(XP, path)  # what Windows XP fetches instead
    cache = tmp_path / "cache"

    def empty_cache():  # every round downloads and checks the package anew
        shutil.rmtree(cache, ignore_errors=True)
        cache.mkdir()

    def check(done):
        assert done.returncode == 0 and "state: 4" in done.stdout and "signature: ok" in done.stdout, \
            done.stdout + done.stderr[-2000:]

    run_planted(tmp_path, os.path.join(BUILD, "tools", "pkgfetch.exe"),
                ["--cache", windows_path(cache) + "\\", "--timeout", "60"], check, before_each=empty_cache)


def test_gallery_takes_no_planted_dll(tmp_path):
    out = tmp_path / "gallery"
    out.mkdir()

    def check(done):
        assert done.returncode == 0 and glob.glob(str(out / "*.png")), done.stdout + done.stderr[-2000:]

    run_planted(tmp_path, os.path.join(BUILD, "tools", "gallery.exe"), [windows_path(out)], check)


def installer_window(program, seconds=30):
    """The installer's main window, or None once the process has ended."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [w for w in gui.windows(gui.MAIN_CLASS, visible=True)]
        if found:
            program.pid = found[0].pid
            return found[0]
        if not program.running():
            return None
        time.sleep(0.3)
    raise AssertionError(f"no installer window within {seconds} s and the process still runs")


@pytest.mark.gui
def test_the_installer_takes_no_planted_dll(stage, prefix_state, tmp_path):
    left_out = set()
    for attempt in range(4):
        names = [n for n in NAMES if n not in left_out]
        folder = str(tmp_path / f"planted{attempt}")
        os.remove(plant(folder, gui.INSTALLER, names))
        gui.park_pointer()
        program = gui.Program(gui.INSTALLER, folder, name="ferncrest_U12345678.exe",
                              env={"FERNCREST_DLLOVERRIDES": overrides(names)})
        code, painted = None, None
        try:
            window = installer_window(program)
            if window:
                assert window.rect == gui.centred(600, 400)
                # Its page drawn (GDI+ and the skin work), then closed and
                # confirmed in the cancel dialog.
                painted = gui.wait_pixel(window, *gui.corner(gui.WELCOME["install"]), gui.BLUE, timeout=10)
                assert gui.post(window, "WM_CLOSE")
                dialog = gui.wait_window(gui.WELCOME_CLASS, pid=program.pid, timeout=10)
                gui.click(dialog, *gui.centre(gui.DIALOG["first"]))
            code = program.wait(15)
        finally:
            program.stop()
        found = loads(folder)
        own = [load for load in found if not load.by_system]
        assert not own, f"the installer loaded planted DLLs itself: {own}"
        if not found:
            # Nothing planted was taken: this run must have been a whole one.
            assert window and gui.near(painted, gui.BLUE) and code == 0, \
                f"window {window}, install button {painted}, exit code {code}: {program.log()[-2000:]}"
            return
        # A system DLL of wine's took a planted one (the program may have
        # failed for it): without those, once more.
        left_out |= {load.dll for load in found}
        prefix_state.reset()
    raise AssertionError(f"planted DLLs still loaded for system DLLs: {found}")


def planted_kvt(kind, path):
    """A Kvt.dll that is not the installer's own at PATH: KIND "other" is
    another library (a marker, which says when it is loaded), "altered" the
    real one with one text changed, so that records it writes would say so."""
    if kind == "other":
        shutil.copyfile(os.path.join(gui.FIXTURES, "markers", "msimg32.dll"), path)
        return
    with open(os.path.join(BUILD, "resources", "pack", "Kvt.dll"), "rb") as f:
        library = f.read()
    assert library.count(b"app_name") == 1
    with open(path, "wb") as f:
        f.write(library.replace(b"app_name", b"app_nane"))


@pytest.mark.gui
@pytest.mark.parametrize("kind", ["other", "altered"])
def test_a_kvt_dll_planted_in_the_platform_folder_is_never_loaded(stage, prefix_state, launch, kind):
    # The platform library's folder under %APPDATA% is the user's. A Kvt.dll
    # there that the unpacking cannot replace (read-only) is never loaded: the
    # installer loads its own checked copy from the run folder, so its start
    # reports still reach the collector, written by the real library.
    folder = gui.unix_path(gui.appdata() + r"\VelmorPkg\Kvt")
    os.makedirs(folder)
    planted = os.path.join(folder, "Kvt.dll")
    planted_kvt(kind, planted)
    with open(planted, "rb") as f:
        planted_bytes = f.read()
    os.chmod(planted, 0o444)
    gui.park_pointer()
    program = launch(gui.INSTALLER, name="ferncrest_U12345678.exe")
    try:
        window = program.wait_window(gui.MAIN_CLASS, timeout=30)
        found = stage.timeline(program.pid, until=lambda found: any(
            item[0] == "event" and item[1] == "vInstallPage" for item in found))
        assert ("launch", 1) in found, found[:5]
        assert gui.post(window, "WM_CLOSE")
        dialog = gui.wait_window(gui.WELCOME_CLASS, pid=program.pid, timeout=10)
        gui.click(dialog, *gui.centre(gui.DIALOG["first"]))
        assert program.wait(15) == 0
    finally:
        program.stop()
    records = [r["record"] for r in read_jsonl(stage.records) if r["record"].get("pid") == program.pid]
    assert records and all("app_name" in r and "app_nane" not in r for r in records), records[:2]
    assert not os.path.exists(planted + ".loaded")
    with open(planted, "rb") as f:
        assert f.read() == planted_bytes
