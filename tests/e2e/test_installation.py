"""The installation itself under Wine, driven like a person on the virtual
display: the progress page downloading the package the gateway announces and
running it, the finished page, the tray, the failures with their dialogs and
retries, a declined join plan, a second run after an installation, and
packages whose signature fails.

The package is the stand-in setup program (tests/fixtures/setup), which
inherits the installer's environment: each test gives it, through
FERNCREST_SETUP_*, its plan (exit code and run time of each run), its log
and the product it installs (tests/fixtures/product).

Windows XP fetches its fixed package address, without the gateway's MD5 and
version: the tests put the package there too and expect what follows from
that (no MD5 check, no reuse of the cached package on a retry).
"""
import hashlib
import os
import re
import time

import pytest

import gui
from conftest import FLAVOUR, read_jsonl, windows_path
from test_installer import (NAME, QUIT, actions, after, blue_in_box, confirm_cancel, events, go_custom, has_action,
                            has_event, start_installer_timed, type_folder, wait_painted)

pytestmark = pytest.mark.gui

XP = FLAVOUR == "winxp"
RELEASE = "/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe"   # the gateway's address for it
XP_PACKAGE = "/software/xp/ferncrest/install.exe"                     # Windows XP's fixed address
FETCHED = XP_PACKAGE if XP else RELEASE                                # where this prefix downloads from
DEFAULT_FOLDER = r"C:\Program Files\Velmor\Ferncrest"
PRODUCTS = {"1.2.3.4": "product.exe", "9.8.7.6": "product_zh.exe"}
SWITCHES = ["/SILENT", "/VERYSILENT", "/SP-", "/noicons"]
TRACK = "EEEEEE"   # the progress bar's empty part
INSTALLED = {"is_first_install": True, "is_reinstall": False, "install_status": "安装成功", "install_type": "安装器",
             "soft_package_name": "ferncrest_U12345678"}
SHELL_OPEN = {"launch_app_type": 0, "browser_num": 0, "browser_name": ""}   # no browser runs: the shell opens it


# --- the package and the stand-in setup program -------------------------------------

def offer_setup(stage, form="ok", md5=None):
    """The stand-in setup program of FORM (ok, unsigned, tampered, other) on the
    download server, announced by the gateway with its MD5 (or MD5): (size, md5)."""
    name = "fake_setup.exe" if form == "ok" else f"fake_setup_{form}.exe"
    source = os.path.join(gui.FIXTURES, name)
    with open(source, "rb") as f:
        data = f.read()
    stage.put(RELEASE, source)
    stage.put(XP_PACKAGE, source)
    real = hashlib.md5(data).hexdigest()
    stage.announce(RELEASE, md5 or real, len(data))
    return len(data), real


class SetupPlan:
    """What the stand-in setup program does on each run, and what it saw."""

    def __init__(self, tmp_path, runs, product="1.2.3.4"):
        self.log = tmp_path / "setup.log"
        self.plan = tmp_path / "setup-plan.txt"
        self.product_log = tmp_path / "product.log"
        self.plan.write_text("".join(f"{code} {ms}\n" for code, ms in runs))
        self.product = os.path.join(gui.FIXTURES, PRODUCTS[product])

    def env(self):
        return {"FERNCREST_SETUP_LOG": windows_path(self.log), "FERNCREST_SETUP_PLAN": windows_path(self.plan),
                "FERNCREST_SETUP_PRODUCT": windows_path(self.product),
                "FERNCREST_PRODUCT_LOG": windows_path(self.product_log)}

    def runs(self):
        """One dict per run: line, dir, show, argv and shell (lists), plan and,
        after an installation, installed."""
        if not self.log.exists():
            return []
        found = []
        for row in self.log.read_text(encoding="utf-8").splitlines():
            key, _, value = row.partition("=")
            if key == "line":
                found.append({"line": value, "argv": [], "shell": []})
            elif key in ("argv", "shell"):
                found[-1][key].append(value)
            elif found:
                found[-1][key] = value
        return found

    def wait_runs(self, count, timeout=30):
        runs = gui.wait_until(lambda: len(self.runs()) >= count and self.runs(), timeout)
        assert runs and len(runs) >= count, f"{len(self.runs())} setup runs, not {count}"
        return runs

    def product_starts(self):
        return self.product_log.read_text().splitlines() if self.product_log.exists() else []


def command_line(copy, folder, join_plan=True):
    """The setup program's command line: its checked copy, the silent
    switches, /DIR= quoted."""
    return f'"{copy}" {" ".join(SWITCHES)} ' + ("" if join_plan else "-noexperience ") + f'-nowelcome /DIR="{folder}"'


def assert_ran_silently(run, folder, join_plan=True, copy="FerncrestSetup.exe"):
    """RUN was the checked copy COPY in the run folder, hidden, with the
    silent switches and FOLDER."""
    run_folder = run["dir"]
    assert re.fullmatch(r"[CZ]:\\VelmorPkg_\d+", run_folder), run_folder
    assert run["line"] == command_line(f"{run_folder}\\{copy}", folder, join_plan)
    expected = SWITCHES + ([] if join_plan else ["-noexperience"]) + ["-nowelcome", "/DIR=" + folder]
    assert run["argv"] == expected and run["shell"] == expected
    assert run["show"] == "1 0"  # SW_HIDE


# --- the pages ----------------------------------------------------------------------

def on_progress_page(window, image):
    """The bar's right end shows its track or its fill."""
    left, top, right, bottom = gui.area(gui.PROGRESS["bar"])
    colour = gui.pixel(window, right - gui.scaled(3), (top + bottom) // 2, image=image)
    return gui.near(colour, TRACK) or gui.near(colour, gui.BLUE)


def on_finished_page(window, image):
    return gui.near(gui.pixel(window, *gui.corner(gui.FINISHED["start"]), image=image), gui.BLUE)


def follow_progress(window, tmp_path, timeout=90):
    """Samples the progress bar until the finished page shows: [(seconds,
    percent)]. Keeps a screenshot of the page at the start, on the way
    through the download, in the setup run's part, and of the finished page."""
    started = time.time()
    samples = []
    kept = set()
    while True:
        shot = gui.screenshot()
        if on_finished_page(window, shot):
            shot.save(tmp_path / "finished.png")
            return samples
        if on_progress_page(window, shot):
            percent = gui.bar_percent(window, shot)
            samples.append((round(time.time() - started, 1), percent))
            stage_name = "start" if percent == 0 else "download" if percent < 80 else "setup"
            if stage_name not in kept:
                kept.add(stage_name)
                shot.save(tmp_path / f"progress-{stage_name}.png")
        assert time.time() - started < timeout, f"no finished page within {timeout} s; bar samples {samples}"
        time.sleep(0.25)


def wait_finished(window, timeout=60):
    seen = gui.wait_pixel(window, *gui.corner(gui.FINISHED["start"]), gui.BLUE, timeout=timeout)
    assert gui.near(seen, gui.BLUE), f"no finished page within {timeout} s"


def install_from_welcome(stage, program, window):
    wait_painted(window)
    stage.timeline(program.pid, until=has_event("vInstallPage"))
    gui.click_element(window, gui.WELCOME["install"])


def dialog_over(program, window, dialog_class, timeout=60):
    """The dialog of DIALOG_CLASS, owned by the main window and drawn."""
    dialog = gui.wait_window(dialog_class, pid=program.pid, timeout=timeout)
    assert dialog.owner == window.hwnd, dialog
    wait_painted(dialog, gui.DIALOG["second"])
    # Drawn with per-pixel alpha from its first paint on.
    assert dialog.refreshed().layered, dialog.refreshed()
    return dialog


def answer(program, dialog, button):
    gui.click_element(dialog, gui.DIALOG[button])
    assert gui.wait_window_gone(dialog.window_class, pid=program.pid, timeout=10)


def handover(prefix_state):
    """The General section of the installer's config.ini, the file the
    installed product reads on its first start."""
    path = os.path.join(prefix_state.velmor_appdata, "FERNCREST", "config.ini")
    values, section = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for row in f:
            row = row.strip()
            if row.startswith("[") and row.endswith("]"):
                section = row[1:-1]
            elif section == "General" and "=" in row:
                key, _, value = row.partition("=")
                values[key] = value
    return values


def event_names(found):
    return [name for name, _ in events(found)]


def download_results(found):
    return [(p["soft_download_status"], p["download_time"]) for n, p in events(found) if n == "pSoftDownloadResult"]


# --- a whole installation -----------------------------------------------------------

def test_a_full_installation_rises_to_the_finished_page_hands_over_and_starts_the_product(stage, prefix_state,
                                                                                         launch, tmp_path,
                                                                                         browser_recorder):
    size, _ = offer_setup(stage)
    # Slow enough that the download's share shows on the way: each half of
    # the package is written a MiB at a time.
    stage.download_control({"rules": {FETCHED: {"fault": "slow", "bytes_per_second": 400000}}})
    setup = SetupPlan(tmp_path, [(0, 3000)])
    started = int(time.time())
    program, window = start_installer_timed(launch, env=setup.env())
    install_from_welcome(stage, program, window)

    samples = follow_progress(window, tmp_path)
    finished = int(time.time())
    percents = [p for _, p in samples]
    assert percents == sorted(percents), samples
    assert any(0 < p < 80 for p in percents), f"no download progress on the way: {samples}"
    assert any(80 <= p < 100 for p in percents), f"no setup progress: {samples}"
    assert percents[0] < 80 and percents[-1] < 100, samples
    assert window.refreshed().rect == window.rect  # the same window, page after page

    [run] = setup.runs()
    assert_ran_silently(run, DEFAULT_FOLDER)
    assert run["plan"] == "0 3000"
    product = DEFAULT_FOLDER + r"\Ferncrest.exe"
    assert run["installed"] == product
    assert gui.reg_value(gui.UNINSTALL_KEY, "DisplayIcon") == product
    gets = stage.requests("GET", FETCHED)
    assert len(gets) == 2 and sum(int(e["content_length_sent"]) for e in gets) == size

    assert not gui.has_tray_icon(window)

    # The handover to the product, and the welcome address opened once.
    [url] = browser_recorder.urls(1, timeout=15)
    values = handover(prefix_state)
    base, _, rest = url.partition("&session_id=")
    session = rest.split("&")[0]
    assert values["welcome_url"] == url and values["session_id"] == session
    assert session == hashlib.md5(base.encode("utf-8")).hexdigest()
    channel = stage.settings["website_url"] + "/welcome/ferncrest?src=sem"   # the channel answer's base
    assert url.startswith(channel + "&")
    mid = next(r["record"]["mid"] for r in read_jsonl(stage.records) if r["record"].get("pid") == program.pid)
    assert {k: values.get(k) for k in ("install", "is_sem", "channel_id", "mid", "app_id",
                                       "advertising_account_name")} == {
        "install": "1", "is_sem": "1", "channel_id": "12345678", "mid": mid, "app_id": "56426726",
        "advertising_account_name": "ferncrest_sem_01"}
    assert started <= int(values["end_timestamp"]) <= finished + 1
    assert re.fullmatch("[0-9a-f]{32}", values["cam"]), values["cam"]
    # The package's version as the gateway announced it. Windows XP's fixed
    # package comes without one, so its handover has none (reported).
    if not XP:
        assert values["app_version"] == "2.1.0.8" and "&app_version=2.1.0.8&" in url

    gui.click_element(window, gui.FINISHED["start"])
    assert program.wait(15) == 0
    # Started shown normally (SW_SHOWNORMAL).
    assert gui.wait_until(setup.product_starts, 15) == ["started show=1 flag=1"]
    # The run folder goes at the end. What the installer still had loaded
    # from it (its platform library, the attribution library) moves out
    # beside it, named after the folder, for removal at the next start or
    # the system's next start.
    folder = gui.unix_path(run["dir"])
    assert not os.path.exists(folder), os.listdir(folder)
    stem = os.path.basename(folder)
    beside = [name for name in os.listdir(os.path.dirname(folder)) if name.startswith(stem + ".")]
    assert set(beside) <= {stem + ".Kvt.dll", stem + ".WRUID.dll"}, beside
    if beside:
        pending = gui.reg("query", r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager", "/v",
                          "PendingFileRenameOperations").stdout
        assert all(f"\\??\\{run['dir']}{name[len(stem):]}" in pending for name in beside), (beside, pending)
    assert browser_recorder.urls(2, timeout=1) == [url]

    found = stage.timeline(program.pid, until=has_event("vSoftQuit"), seconds=15)
    [(status, seconds)] = download_results(found)
    assert status == "下载成功" and isinstance(seconds, int) and seconds >= 0
    assert after(found, "vInstallPage") == [
        ("event", "pConfirmInstall", {"confirm_entrance": "立即安装"}),
        ("action", "0001", "0002"),
        ("event", "vJoinPlan", {"choose_join_plan": True}),
        ("event", "vSoftDownloadStart", {}),
        ("event", "pSoftDownloadResult", {"soft_download_status": "下载成功", "download_time": seconds}),
        ("event", "vSoftInstallStart", {}),
        ("event", "pSoftInstallResult", INSTALLED),
        ("event", "vOpenUrl", SHELL_OPEN),
        ("event", "pImmediateUse", {}),
        ("action", "0004", "0002"),
        *QUIT]


# --- the tray and a second start ----------------------------------------------------

def test_the_progress_page_hides_in_the_tray_and_comes_back_from_it_and_on_a_second_start(stage, prefix_state,
                                                                                        launch, tmp_path,
                                                                                        browser_recorder):
    offer_setup(stage)
    setup = SetupPlan(tmp_path, [(0, 20000)])
    program, window = start_installer_timed(launch, env=setup.env())
    install_from_welcome(stage, program, window)
    setup.wait_runs(1)  # the setup program runs: the page stays for a while
    assert on_progress_page(window, gui.screenshot())

    def hide(times):
        gui.click_element(window, gui.PROGRESS["hide"])
        assert gui.wait_until(lambda: not window.refreshed().visible, 5), "still shown after the hide button"
        assert gui.wait_until(lambda: gui.has_tray_icon(window), 5), "hidden without a tray icon"
        stage.timeline(program.pid, until=has_action("0003", "0001", times=times))

    def shown_again():
        assert gui.wait_until(lambda: window.refreshed().visible, 5), "not shown again"
        assert not gui.has_tray_icon(window)
        shot = gui.screenshot()
        assert on_progress_page(window, shot) and not on_finished_page(window, shot)

    hide(1)
    shot = gui.screenshot(tmp_path / "hidden.png")
    tray, icon = gui.tray_icon_point(shot)
    assert icon, "the tray window shows no icon"
    assert not on_progress_page(window, shot)
    gui.click_tray_icon()
    shown_again()
    stage.timeline(program.pid, until=has_action("0003", "0002"))

    hide(2)
    second = launch(gui.INSTALLER, name=NAME, env=setup.env())
    assert second.wait(15) == 0
    shown_again()
    assert gui.wait_until(lambda: window.refreshed().topmost, 5)
    time.sleep(1)
    assert stage.pids() == {program.pid}  # the second start reports nothing
    assert actions(stage.timeline(program.pid)) == [("0001", "0002"), ("0003", "0001"), ("0003", "0002"),
                                                    ("0003", "0001")]

    # Hidden when the setup program ends: the finished page comes up by itself.
    hide(3)
    wait_finished(window, timeout=40)
    assert window.refreshed().visible and not gui.has_tray_icon(window)
    assert len(setup.runs()) == 1

    gui.click_element(window, gui.FINISHED["close"])
    assert program.wait(15) == 0
    time.sleep(1)
    assert setup.product_starts() == []
    found = stage.timeline(program.pid, until=has_event("vSoftQuit"))
    assert after(found, "vSoftInstallStart") == [
        ("action", "0003", "0001"), ("action", "0003", "0002"), ("action", "0003", "0001"), ("action", "0003", "0001"),
        ("event", "pSoftInstallResult", INSTALLED), ("event", "vOpenUrl", SHELL_OPEN),
        ("event", "pCloseStartPage", {}), ("action", "0004", "0001"), *QUIT]
    assert len(browser_recorder.urls(1)) == 1


# --- failures -----------------------------------------------------------------------

DOWNLOAD_FAULTS = {
    "server away": {"refuse": True},
    "package missing": {"rules": {"any": {"fault": "status", "status": 404}}},
}


@pytest.mark.parametrize("fault", ["server away", "package missing", "wrong MD5"])
def test_a_download_that_fails_three_times_ends_with_the_offer_to_download_by_hand(stage, prefix_state, launch,
                                                                                  tmp_path, browser_recorder,
                                                                                  fault):
    if fault == "wrong MD5" and XP:
        pytest.skip("Windows XP's fixed package comes without an MD5")
    if fault == "wrong MD5":
        offer_setup(stage, md5="0" * 32)
    else:
        offer_setup(stage)
        stage.download_control(DOWNLOAD_FAULTS[fault])
    setup = SetupPlan(tmp_path, [(0, 0)])
    program, window = start_installer_timed(launch, env=setup.env())
    install_from_welcome(stage, program, window)

    for round in (1, 2):
        dialog = dialog_over(program, window, gui.ERROR_CLASS)
        if round == 1:
            gui.screenshot(tmp_path / "network-error.png")
        answer(program, dialog, "first")  # "立即重试"
        stage.timeline(program.pid, until=has_action("0007", "0001", times=round))
    reminder = dialog_over(program, window, gui.DOWNLOAD_REMINDER_CLASS)
    gui.screenshot(tmp_path / "download-by-hand.png")
    gui.click_element(reminder, gui.DIALOG["first"])  # "确认"
    assert program.wait(15) == 0

    settings = stage.settings
    if XP:
        address = settings["xp_download_url"]
    elif fault == "wrong MD5":
        address = settings["default_download_url"].split("/software/")[0] + RELEASE  # the address that answered
    else:
        address = settings["default_download_url"]  # the fall-back, after the announced one failed
    assert browser_recorder.urls(1, timeout=15) == [address]
    assert setup.runs() == []
    found = stage.timeline(program.pid, until=has_event("vSoftQuit"))
    assert download_results(found) == [("下载失败", -1)] * 3
    assert "vSoftInstallStart" not in event_names(found)
    assert actions(found) == [("0001", "0002"), ("0007", "0001"), ("0007", "0001"), ("0010", "0001")]
    assert found[-2:] == QUIT
    if fault == "wrong MD5":
        # Each try fetches the whole package again.
        assert len(stage.requests("GET", RELEASE)) == 6


@pytest.mark.parametrize("case", ["retried", "failed three times"])
def test_a_failed_setup_run_is_reported_and_retried_from_the_cached_package(stage, prefix_state, launch, tmp_path,
                                                                           browser_recorder, case):
    offer_setup(stage)
    plan = [(1, 0), (0, 0)] if case == "retried" else [(1, 0), (2, 0), (3, 0)]
    setup = SetupPlan(tmp_path, plan)
    program, window = start_installer_timed(launch, env=setup.env())
    install_from_welcome(stage, program, window)

    failures = 1 if case == "retried" else 2
    for round in range(1, failures + 1):
        dialog = dialog_over(program, window, gui.ERROR_CLASS)
        found = stage.timeline(program.pid, until=has_event("vSoftInstallError", error_status=str(round)))
        assert events(found)[-1] == ("vSoftInstallError", {"error_status": str(round)})
        gets = len(stage.requests("GET", FETCHED))
        answer(program, dialog, "first")  # "立即重试"
        stage.timeline(program.pid, until=has_action("0008", "0001", times=round))

    if case == "retried":
        wait_finished(window)
        runs = setup.runs()
        assert [r["plan"] for r in runs] == ["1 0", "0 0"]
        assert "installed" not in runs[0] and runs[1]["installed"] == DEFAULT_FOLDER + r"\Ferncrest.exe"
        # Each run from its own copy, the earlier one still there.
        assert_ran_silently(runs[0], DEFAULT_FOLDER)
        assert_ran_silently(runs[1], DEFAULT_FOLDER, copy="FerncrestSetup_1.exe")
        found = stage.timeline(program.pid)
        # A fresh downloader: on Windows XP the fixed package has no version
        # to match a cached one, so it is fetched again.
        if XP:
            assert download_results(found)[1][0] == "下载成功"
            assert len(stage.requests("GET", FETCHED)) == gets + 2
        else:
            assert download_results(found)[1] == ("存在本地文件", -1)
            assert len(stage.requests("GET", FETCHED)) == gets
        gui.click_element(window, gui.FINISHED["close"])
        assert program.wait(15) == 0
        found = stage.timeline(program.pid, until=has_event("vSoftQuit"))
        assert event_names(after(found, "vJoinPlan")) == [
            "vSoftDownloadStart", "pSoftDownloadResult", "vSoftInstallStart", "vSoftInstallError",
            "vSoftDownloadStart", "pSoftDownloadResult", "vSoftInstallStart", "pSoftInstallResult", "vOpenUrl",
            "pCloseStartPage", "vSoftQuit"]
        assert len(browser_recorder.urls(1)) == 1
    else:
        reminder = dialog_over(program, window, gui.INSTALL_REMINDER_CLASS)
        found = stage.timeline(program.pid, until=has_event("vSoftInstallError", error_status="3"))
        gui.screenshot(tmp_path / "install-by-hand.png")
        gui.click_element(reminder, gui.DIALOG["first"])  # "确认": the setup program, shown, for the user
        assert program.wait(15) == 0
        runs = setup.wait_runs(4)
        assert [r.get("plan") for r in runs] == ["1 0", "2 0", "3 0", "0 0"]
        by_hand = runs[3]
        assert by_hand["argv"] == [] and by_hand["show"] == "1 1"  # SW_SHOWNORMAL
        assert re.fullmatch(r'"?[CZ]:\\VelmorPkg_\d+\\FerncrestSetup[_0-9]*\.exe"?\s*', by_hand["line"]), by_hand
        assert "installed" not in by_hand
        found = stage.timeline(program.pid, until=has_event("vSoftQuit"))
        assert [p["error_status"] for n, p in events(found) if n == "vSoftInstallError"] == ["1", "2", "3"]
        assert "pSoftInstallResult" not in event_names(found) and browser_recorder.urls(1, timeout=1) == []
        assert actions(found)[-3:] == [("0008", "0001"), ("0008", "0001"), ("0011", "0001")]
        assert found[-2:] == QUIT


# --- a declined join plan -----------------------------------------------------------

def test_a_declined_join_plan_installs_without_the_experience_and_silences_the_run(stage, prefix_state, launch,
                                                                                   tmp_path, browser_recorder):
    offer_setup(stage)
    setup = SetupPlan(tmp_path, [(0, 0)])
    program, window = start_installer_timed(launch, env=setup.env())
    wait_painted(window)
    go_custom(stage, program, window)
    plan = gui.CUSTOM["join_plan"]
    gui.click_element(window, plan)
    assert gui.wait_until(lambda: blue_in_box(window, plan) < gui.scaled(10), 5)
    gui.click_element(window, gui.CUSTOM["install"])
    wait_finished(window)
    [run] = setup.runs()
    assert_ran_silently(run, DEFAULT_FOLDER, join_plan=False)
    gui.click_element(window, gui.FINISHED["start"])
    assert program.wait(15) == 0
    assert gui.wait_until(setup.product_starts, 15) == ["started show=1 flag=1"]

    found = stage.timeline(program.pid, until=has_event("vJoinPlan"))
    assert after(found, "vInstallPage")[-3:] == [
        ("event", "pConfirmInstall", {"confirm_entrance": "开始安装"}),
        ("action", "0002", "0005"),
        ("event", "vJoinPlan", {"choose_join_plan": False}),
    ]
    # The rest of the run, the download, the setup run, the product's start
    # and the quit report included, reaches neither the collector nor the outbox.
    time.sleep(2)
    assert stage.timeline(program.pid)[-1] == ("event", "vJoinPlan", {"choose_join_plan": False})
    outbox = prefix_state.outbox()
    left = open(outbox, encoding="utf-8", errors="replace").read() if os.path.exists(outbox) else ""
    for name in ("vSoftDownloadStart", "vSoftInstallStart", "pSoftInstallResult", "pImmediateUse", "vSoftQuit"):
        assert name not in left
    # The handover and the welcome page do not depend on the plan.
    [url] = browser_recorder.urls(1)
    assert handover(prefix_state)["welcome_url"] == url


# --- after an installation ----------------------------------------------------------

@pytest.mark.parametrize("installed", ["9.8.7.6", "1.2.3.4"], ids=["as new as the package", "older"])
def test_a_second_run_after_an_installation_knows_the_installed_product(stage, prefix_state, launch, tmp_path,
                                                                        browser_recorder, installed):
    offer_setup(stage)  # version 2.1.0.8
    setup = SetupPlan(tmp_path, [(0, 0)], product=installed)
    program, window = start_installer_timed(launch, env=setup.env())
    wait_painted(window)
    go_custom(stage, program, window)
    folder = type_folder(window, r"C:\Games")
    assert folder == r"C:\Games\Velmor\Ferncrest"
    gui.click_element(window, gui.CUSTOM["install"])
    wait_finished(window)
    [run] = setup.runs()
    assert_ran_silently(run, folder)
    assert run["installed"] == folder + r"\Ferncrest.exe"
    assert gui.reg_value(gui.UNINSTALL_KEY, "DisplayVersion") == installed
    gui.click_element(window, gui.FINISHED["close"])
    assert program.wait(15) == 0
    assert setup.product_starts() == []

    again, window = start_installer_timed(launch, env=setup.env())
    found = stage.timeline(again.pid, until=has_event("vInstallPage"))
    assert found[0][0:2] == ("event", "pSoftInstall") and found[0][2]["is_first_install"] is False
    if installed == "9.8.7.6":
        assert window.rect == gui.centred(400, 200)
        wait_painted(window, gui.DIALOG["second"])
        assert events(found)[-2:] == [("vReInstall", {}),
                                      ("vInstallPage", {"is_reinstall": True, "windows_name": "覆盖安装"})]
        gui.screenshot(tmp_path / "reminder.png")
        gui.click_element(window, gui.DIALOG["first"])  # open the installed product
        assert again.wait(15) == 0
        assert gui.wait_until(setup.product_starts, 15) == ["started show=1 flag=1"]
    else:
        assert window.rect == gui.centred(600, 400)
        wait_painted(window)
        assert "vReInstall" not in event_names(found)
        go_custom(stage, again, window)
        assert gui.edits(window)[0]["text"] == folder  # where it is installed
        confirm_cancel(again, window, gui.CUSTOM_CLASS)


# --- packages that must not run -----------------------------------------------------

@pytest.mark.parametrize("form", ["unsigned", "tampered", "other"])
def test_a_package_whose_signature_fails_is_never_started(stage, prefix_state, launch, tmp_path, form):
    """The download's own check refuses it (its MD5 matches, its signature
    does not), so it never reaches the setup run; that run's check of its
    copy in the run folder is tested in tests/unit/system/setup_run_test.cpp."""
    size, _ = offer_setup(stage, form)
    setup = SetupPlan(tmp_path, [(0, 0)])
    program, window = start_installer_timed(launch, env=setup.env())
    install_from_welcome(stage, program, window)
    dialog = dialog_over(program, window, gui.ERROR_CLASS)
    # Downloaded whole, then refused.
    assert sum(int(e["content_length_sent"]) for e in stage.requests("GET", FETCHED)) == size
    answer(program, dialog, "second")  # "稍后重试": back to the welcome page
    assert gui.wait_until(lambda: gui.shown_page(window) == "welcome", 10)
    confirm_cancel(program, window, gui.WELCOME_CLASS)

    assert setup.runs() == []
    found = stage.timeline(program.pid, until=has_event("vSoftQuit"))
    assert download_results(found) == [("下载失败", -1)]
    assert "vSoftInstallStart" not in event_names(found)
    assert gui.reg_value(gui.UNINSTALL_KEY, "DisplayIcon") is None
