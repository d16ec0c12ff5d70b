"""The installer itself under Wine, driven like a person on the virtual
display: its first page, the welcome and custom-install pages, the reminder
that the latest version is installed, the cancel confirmation, a second
start, and what reaches the analytics collector (filtered by the installer's
process id).

Click targets are the page layouts' own element rectangles (gui.WELCOME,
gui.CUSTOM, gui.DIALOG, as tools/gallery prints them), scaled for the prefix.
"""
import os
import re
import time

import pytest

import gui
from conftest import PREFIX, read_jsonl, windows_path

pytestmark = pytest.mark.gui

NAME = "ferncrest_U12345678.exe"
DEFAULT_FOLDER = r"C:\Program Files\Velmor\Ferncrest"
HUGE = 1 << 50  # an installation size no volume here has room for


# --- what the collector got --------------------------------------------------------

def events(found):
    return [(item[1], item[2]) for item in found if item[0] == "event"]


def actions(found):
    return [(item[1], item[2]) for item in found if item[0] == "action"]


def has_event(name, **props):
    def test(found):
        return any(n == name and all(p.get(k) == v for k, v in props.items()) for n, p in events(found))
    return test


def has_action(window, action, times=1):
    return lambda found: actions(found).count((window, action)) >= times


def after(found, name):
    """The records after the first event NAME."""
    for i, item in enumerate(found):
        if item[0] == "event" and item[1] == name:
            return found[i + 1:]
    raise AssertionError(f"no {name} in {found}")


def up_to(found, name):
    """The records up to and including the first event NAME."""
    for i, item in enumerate(found):
        if item[0] == "event" and item[1] == name:
            return found[:i + 1]
    raise AssertionError(f"no {name} in {found}")


QUIT = [("report", 4, "0001", "0002", ""), ("event", "vSoftQuit", {"event_name": "软件退出"})]


def assert_quit_reported(stage, program):
    found = stage.timeline(program.pid, until=has_event("vSoftQuit"), seconds=10)
    assert found[-2:] == QUIT, found[-6:]


# --- driving ------------------------------------------------------------------------

def wait_painted(window, rect=gui.WELCOME["install"], colour=gui.BLUE):
    seen = gui.wait_pixel(window, *gui.corner(rect), colour, timeout=10)
    assert gui.near(seen, colour), f"{rect} shows {seen}, not {colour}"


def open_dialog(program, window, dialog_class, by_click=None):
    """The cancel confirmation, opened by a click on BY_CLICK (a rectangle)
    or by a posted WM_CLOSE."""
    if by_click:
        gui.click_element(window, by_click)
    else:
        assert gui.post(window, "WM_CLOSE")
    return gui.wait_window(dialog_class, pid=program.pid, timeout=10)


def confirm_cancel(program, window, dialog_class):
    """Ends the run the ordinary way: close, "确认", exit code 0."""
    dialog = open_dialog(program, window, dialog_class)
    gui.click_element(dialog, gui.DIALOG["first"])
    assert program.wait(15) == 0


def go_custom(stage, program, window):
    gui.click_element(window, gui.WELCOME["custom"])
    stage.timeline(program.pid, until=has_event("vInstallPage", windows_name="自定义安装"))
    wait_painted(window, gui.CUSTOM["install"])
    [edit] = gui.edits(window)
    assert edit["visible"]
    return edit


def edit_text(window):
    return gui.edits(window)[0]["text"]


def type_folder(window, text):
    """Types TEXT over the custom page's folder, then presses on the label
    beside it, which takes the focus from the edit box: the folder the page
    makes of it (or the last good one) is written back into the box."""
    gui.click_element(window, gui.CUSTOM["edit"])
    gui.key("End", "shift+Home", "BackSpace")
    gui.type_text(text)
    gui.click_element(window, gui.CUSTOM["path_label"])

    def written_back():
        now = edit_text(window)
        return now if now != text else None

    return gui.wait_until(written_back, 5) or text


def xywh(rect):
    left, top, right, bottom = gui.area(rect)
    return left, top, right - left, bottom - top


def blue_in_box(window, checkbox_rect, image=None):
    return gui.count_colour(window, gui.area(gui.checkbox_box(checkbox_rect)), gui.BLUE, tolerance=40, image=image)


def red_in(window, rect, image=None):
    return gui.count_colour(window, gui.area(rect), gui.RED, tolerance=40, image=image)


# --- the welcome page ---------------------------------------------------------------

def start_installer_timed(launch, limit=20, **kwargs):
    """start_installer, and its window within LIMIT seconds."""
    started = time.time()
    program, window = gui.start_installer(launch, **kwargs)
    assert time.time() - started < limit, f"the window took {time.time() - started:.1f} s"
    return program, window


def test_the_welcome_page_comes_first_after_the_start_reports(stage, prefix_state, launch):
    program, window = start_installer_timed(launch)
    assert window.rect == gui.centred(600, 400) and window.client == window.rect
    assert window.title == "Ferncrest" and window.visible and not window.layered and window.owner == 0
    assert not window.topmost
    wait_painted(window)

    found = stage.timeline(program.pid, until=has_event("vInstallPage"))
    start = found[0][2]
    assert found[:3] == [
        ("event", "pSoftInstall", {"is_first_install": True, "soft_package_name": "ferncrest_U12345678",
                                   "download_time": start.get("download_time"), "parent_app_name": "",
                                   "install_type": "安装器"}),
        ("launch", 1),
        ("report", 4, "0001", "0001", "ferncrest_U12345678"),
    ], found[:3]
    assert start["download_time"] in (0, 1)  # a fresh copy: written as it was made
    assert events(found)[-1] == ("vInstallPage", {"is_reinstall": False, "windows_name": "立即安装"})
    assert actions(found) == []

    shot = gui.screenshot()
    assert gui.near(gui.pixel(window, *gui.corner(gui.WELCOME["install"]), image=shot), gui.BLUE)
    # The frame, and the page's own ground just inside it.
    assert gui.near(gui.pixel(window, 0, gui.scaled(200), image=shot), "C0C0C0")
    assert not gui.near(gui.pixel(window, 1, gui.scaled(200), image=shot), "C0C0C0")
    assert red_in(window, gui.WELCOME["close"], shot) == 0
    assert red_in(window, gui.WELCOME["hint"], shot) == 0

    # Hover: the install button lightens, the close button shows its red disc.
    gui.move(window, *gui.centre(gui.WELCOME["install"]))
    assert gui.near(gui.wait_pixel(window, *gui.corner(gui.WELCOME["install"]), "62A6FB"), "62A6FB")
    gui.move(window, *gui.centre(gui.WELCOME["close"]))
    assert gui.wait_until(lambda: red_in(window, gui.WELCOME["close"]) > gui.scaled(20), 5)
    assert gui.near(gui.pixel(window, *gui.corner(gui.WELCOME["install"])), gui.BLUE)
    gui.move(window, *gui.centre(gui.WELCOME["logo"]))
    assert gui.wait_until(lambda: red_in(window, gui.WELCOME["close"]) == 0, 5)
    assert actions(stage.timeline(program.pid)) == []  # hovering reports nothing
    confirm_cancel(program, window, gui.WELCOME_CLASS)


def test_the_licence_box_gates_the_install_button_and_the_link_opens_the_licence(stage, prefix_state, launch,
                                                                                 browser_recorder):
    program, window = start_installer_timed(launch)
    wait_painted(window)
    checkbox = gui.WELCOME["checkbox"]
    ticked = blue_in_box(window, checkbox)
    assert ticked > gui.scaled(40), ticked

    gui.click_element(window, checkbox)
    stage.timeline(program.pid, until=has_action("0001", "0003"))
    wait_painted(window, colour=gui.DISABLED)
    shot = gui.screenshot()
    assert red_in(window, gui.WELCOME["hint"], shot) > gui.scaled(20)
    assert blue_in_box(window, checkbox, shot) < ticked // 4

    # Disabled: the install and custom buttons neither act nor report.
    gui.click_element(window, gui.WELCOME["install"])
    gui.click_element(window, gui.WELCOME["custom"])
    time.sleep(1.5)
    found = stage.timeline(program.pid)
    assert actions(found) == [("0001", "0003")]
    assert not has_event("pConfirmInstall")(found) and not has_event("vJoinPlan")(found)
    assert gui.shown_page(window) == "welcome" and gui.edits(window) == []  # no custom page was made
    assert window.refreshed().rect == window.rect

    gui.click_element(window, checkbox)
    stage.timeline(program.pid, until=has_action("0001", "0003", times=2))
    wait_painted(window)
    shot = gui.screenshot()
    assert red_in(window, gui.WELCOME["hint"], shot) == 0
    assert blue_in_box(window, checkbox, shot) > ticked // 2

    gui.click_element(window, gui.WELCOME["licence"])
    found = stage.timeline(program.pid, until=has_action("0001", "0004"))
    [url] = browser_recorder.urls(1, timeout=15)
    mid = next(r["record"]["mid"] for r in read_jsonl(stage.records) if r["record"].get("pid") == program.pid)
    assert re.fullmatch("[0-9a-f]{32}", mid), mid
    assert url == f"{stage.settings['website_url']}/license-agreement?_mid={mid}"

    # Agreed and with room: install goes on to the progress page. Nothing is
    # served there, so its download fails, and "稍后重试" leads back here.
    gui.click_element(window, gui.WELCOME["install"])
    found = stage.timeline(program.pid, until=has_event("vJoinPlan"))
    assert up_to(after(found, "vInstallPage"), "vJoinPlan")[-4:] == [
        ("action", "0001", "0004"),
        ("event", "pConfirmInstall", {"confirm_entrance": "立即安装"}),
        ("action", "0001", "0002"),
        ("event", "vJoinPlan", {"choose_join_plan": True}),
    ]
    dialog = gui.wait_window(gui.ERROR_CLASS, pid=program.pid, timeout=60)
    assert not has_event("vInstallPathError")(stage.timeline(program.pid))
    assert not [w for w in gui.windows("#32770", pid=program.pid) if w.visible]
    wait_painted(dialog, gui.DIALOG["second"])
    gui.click_element(dialog, gui.DIALOG["second"])
    assert gui.wait_until(lambda: gui.shown_page(window) == "welcome", 10)
    confirm_cancel(program, window, gui.WELCOME_CLASS)
    assert_quit_reported(stage, program)


# --- the custom-install page --------------------------------------------------------

def test_the_custom_page_takes_typed_folders_and_browses(stage, prefix_state, launch):
    program, window = start_installer_timed(launch)
    wait_painted(window)
    edit = go_custom(stage, program, window)
    # The layout runs at the display's scale: a pixel of rounding either way.
    assert all(abs(a - b) <= 1 for a, b in zip(edit["in_parent"], xywh(gui.CUSTOM["edit"]))), edit
    assert edit["text"] == DEFAULT_FOLDER
    found = stage.timeline(program.pid)
    assert actions(found) == [("0001", "0005")]
    assert events(found)[-1] == ("vInstallPage", {"is_reinstall": False, "windows_name": "自定义安装"})
    assert gui.shown_page(window) == "custom"

    # The sizes show; the warning does not (there is room).
    shot = gui.screenshot()
    assert gui.count_colour(window, gui.area(gui.CUSTOM["required"]), gui.PAGE_INK, image=shot) > gui.scaled(15)
    assert gui.count_colour(window, gui.area(gui.CUSTOM["available"]), gui.PAGE_INK, image=shot) > gui.scaled(15)
    assert red_in(window, gui.CUSTOM["warning"], shot) == 0

    for typed, shown in [
        (r"C:\Games", r"C:\Games\Velmor\Ferncrest"),
        (r"C:\Pro*gram", r"C:\Games\Velmor\Ferncrest"),   # refused: the last good folder comes back
        ("C:\\", r"C:\Velmor\Ferncrest"),
    ]:
        assert type_folder(window, typed) == shown, typed

    # The shell's folder browser, owned by the main window; Escape changes nothing.
    gui.click_element(window, gui.CUSTOM["browse"])
    browser = gui.wait_window("#32770", pid=program.pid, timeout=15)
    assert browser.owner == window.hwnd
    gui.key("Escape")
    assert gui.wait_window_gone("#32770", pid=program.pid, timeout=10)
    assert edit_text(window) == r"C:\Velmor\Ferncrest"

    # The join-plan box toggles.
    plan = gui.CUSTOM["join_plan"]
    ticked = blue_in_box(window, plan)
    assert ticked > gui.scaled(40), ticked
    gui.click_element(window, plan)
    assert gui.wait_until(lambda: blue_in_box(window, plan) < ticked // 4, 5)
    gui.click_element(window, plan)
    assert gui.wait_until(lambda: blue_in_box(window, plan) > ticked // 2, 5)

    # Back: the welcome page, the edit box hidden; again: the same folder.
    gui.click_element(window, gui.CUSTOM["back"])
    assert gui.wait_until(lambda: gui.shown_page(window) == "welcome", 5)
    assert not gui.edits(window)[0]["visible"]
    go_custom(stage, program, window)
    assert edit_text(window) == r"C:\Velmor\Ferncrest"
    found = stage.timeline(program.pid)
    assert actions(found) == [("0001", "0005"), ("0001", "0005")]
    assert [n for n, _ in events(found)].count("vInstallPage") == 2  # each page reports once
    confirm_cancel(program, window, gui.CUSTOM_CLASS)


def test_an_install_that_does_not_fit_is_refused_with_a_box(stage, prefix_state, launch):
    # The size arrives after the window has checked the default one, so the
    # welcome page still offers the install; the click checks again.
    delay = 1.5
    stage.gateway_control({"rules": {"package": {"delay_ms": int(delay * 1000),
                                                 "set": {"data.installationSize": HUGE}}}})
    program, window = start_installer_timed(launch)
    wait_painted(window)
    [asked] = gui.wait_until(lambda: stage.gateway_log("package"), 10)
    # The request is logged as it arrives; the answer leaves DELAY later.
    time.sleep(max(0.0, asked["time"] + delay + 1.0 - time.time()))

    gui.click_element(window, gui.WELCOME["install"])
    box = gui.wait_window("#32770", pid=program.pid, timeout=15)
    assert box.title == "路径错误" and box.owner == window.hwnd
    texts = [c["text"] for c in gui.children(box)]
    assert "软件安装路径的磁盘空间不足" in texts, texts
    found = stage.timeline(program.pid, until=has_event("vInstallPathError"))
    assert after(found, "vInstallPage")[-4:] == [
        ("event", "pConfirmInstall", {"confirm_entrance": "立即安装"}),
        ("action", "0001", "0002"),
        ("event", "vJoinPlan", {"choose_join_plan": True}),
        ("event", "vInstallPathError", {"error_status": "磁盘空间不足"}),
    ]
    gui.key("Return")
    assert gui.wait_window_gone("#32770", pid=program.pid, timeout=10)
    assert program.running() and window.refreshed().rect == window.rect
    assert gui.shown_page(window) == "welcome"

    # The custom page knows the size now: warning shown, install disabled.
    gui.click_element(window, gui.WELCOME["custom"])
    stage.timeline(program.pid, until=has_event("vInstallPage", windows_name="自定义安装"))
    wait_painted(window, gui.CUSTOM["install"], gui.DISABLED)
    assert red_in(window, gui.CUSTOM["warning"]) > gui.scaled(20)
    gui.click_element(window, gui.CUSTOM["install"])
    time.sleep(1.5)
    assert not has_event("pConfirmInstall", confirm_entrance="开始安装")(stage.timeline(program.pid))
    confirm_cancel(program, window, gui.CUSTOM_CLASS)
    assert_quit_reported(stage, program)


# --- an installed product -----------------------------------------------------------

@pytest.mark.parametrize("choice", ["open", "install", "close", "posted close"])
def test_the_reminder_when_the_installed_product_is_as_new(stage, prefix_state, launch, tmp_path, choice):
    prefix_state.install_product("9.8.7.6")  # the package is 2.1.0.8
    product_log = tmp_path / "product.log"
    program, window = start_installer_timed(launch, env={"FERNCREST_PRODUCT_LOG": windows_path(product_log)})
    assert window.rect == gui.centred(400, 200)
    wait_painted(window, gui.DIALOG["second"])
    shot = gui.screenshot()
    assert gui.near(gui.pixel(window, *gui.corner(gui.DIALOG["first"]), image=shot), gui.BUTTON_GREY)
    assert gui.near(gui.pixel(window, *gui.scaled(200, 15), image=shot), "F9F9F9")
    found = stage.timeline(program.pid, until=has_event("vInstallPage"))
    assert found[0] == ("event", "pSoftInstall", dict(found[0][2], is_first_install=False))
    assert events(found)[-2:] == [("vReInstall", {}),
                                  ("vInstallPage", {"is_reinstall": True, "windows_name": "覆盖安装"})]

    if choice == "install":
        gui.click_element(window, gui.DIALOG["second"])
        def resized_window():
            now = window.refreshed()
            return now if now and now.rect == gui.centred(600, 400) else None

        resized = gui.wait_until(resized_window, 10)
        assert resized, window.refreshed()
        window = resized  # the same window, centred again at its new size
        wait_painted(window)
        found = stage.timeline(program.pid, until=has_event("vInstallPage", windows_name="立即安装"))
        assert events(after(found, "vReInstall"))[1:] == [
            ("vReInstallOpera", {"event_name": "直接安装"}),
            ("vInstallPage", {"is_reinstall": True, "windows_name": "立即安装"})]
        assert gui.shown_page(window) == "welcome"
        confirm_cancel(program, window, gui.WELCOME_CLASS)
        found = stage.timeline(program.pid, until=has_event("pCancelInstall"))
        assert ("pCancelInstall", {"is_reinstall": True, "windows_name": "立即安装"}) in events(found)
    else:
        if choice == "open":
            gui.click_element(window, gui.DIALOG["first"])
        elif choice == "close":
            gui.click_element(window, gui.DIALOG["close"])
        else:
            assert gui.post(window, "WM_CLOSE")
        assert program.wait(15) == 0
        assert gui.wait_until(lambda: program.unix_pid() is None, 5)
        opera = {"open": [("vReInstallOpera", {"event_name": "打开软件"})],
                 "close": [("vReInstallOpera", {"event_name": "关闭"})],
                 "posted close": []}[choice]
        assert_quit_reported(stage, program)
        found = stage.timeline(program.pid)
        assert events(after(found, "vInstallPage"))[:-1] == opera
        if choice == "open":
            # Shown normally (SW_SHOWNORMAL), as asked for by whoever starts it.
            assert gui.wait_until(lambda: product_log.exists() and product_log.read_text(), 15)
            assert product_log.read_text().splitlines() == ["started show=1 flag=1"]
        else:
            time.sleep(1)
            assert not product_log.exists()


PROGRAM_FILES_X86 = os.path.isdir(os.path.join(PREFIX, "drive_c", "Program Files (x86)"))


@pytest.mark.parametrize("installed, shown", [
    (r"C:\Tools\Ferncrest", r"C:\Tools\Ferncrest"),
    pytest.param(r"C:\Program Files (x86)\Velmor\Ferncrest", DEFAULT_FOLDER, marks=pytest.mark.skipif(
        not PROGRAM_FILES_X86, reason="a 32-bit system has no Program Files (x86)")),
], ids=["own folder", "under Program Files (x86)"])
def test_an_older_installed_product_gives_the_welcome_page_and_its_folder(stage, prefix_state, launch,
                                                                        installed, shown):
    prefix_state.install_product("1.2.3.4", folder=installed)
    program, window = start_installer_timed(launch)
    assert window.rect == gui.centred(600, 400)
    wait_painted(window)
    found = stage.timeline(program.pid, until=has_event("vInstallPage"))
    assert found[0][2]["is_first_install"] is False
    assert [n for n, _ in events(found)][-1] == "vInstallPage" and not has_event("vReInstall")(found)
    assert events(found)[-1][1] == {"is_reinstall": False, "windows_name": "立即安装"}

    go_custom(stage, program, window)
    assert edit_text(window) == shown
    # Only that first folder is taken as it is; a typed one gets the product folder.
    assert type_folder(window, r"C:\Games") == r"C:\Games\Velmor\Ferncrest"
    confirm_cancel(program, window, gui.CUSTOM_CLASS)


# --- the cancel confirmation --------------------------------------------------------

@pytest.mark.parametrize("page", ["welcome", "custom"])
def test_the_cancel_confirmation(stage, prefix_state, launch, page):
    program, window = start_installer_timed(launch)
    wait_painted(window)
    if page == "welcome":
        dialog_class, code, name, first = gui.WELCOME_CLASS, "0005", "立即安装", gui.WELCOME["close"]
        expected = [("0001", "0001")]
    else:
        go_custom(stage, program, window)
        dialog_class, code, name, first = gui.CUSTOM_CLASS, "0006", "自定义安装", None
        expected = [("0001", "0005")]

    def dialogs():
        return [w for w in gui.windows(dialog_class, pid=program.pid) if w.visible]

    def still_on_page(dialog):
        # Hidden at once; gone once its loop has ended (under Wine without a
        # window manager, hiding a window holds its thread up to 2 s).
        assert gui.wait_window_gone(dialog_class, pid=program.pid, timeout=10)
        assert gui.wait_until(lambda: dialog.refreshed() is None, 10), dialog
        assert program.running() and gui.shown_page(window) == page

    dialog = open_dialog(program, window, dialog_class, by_click=first)
    width, height = gui.scaled(400, 200)
    x, y, w, h = window.rect
    assert dialog.rect == (x + (w - width) // 2, y + (h - height) // 2, width, height)
    assert dialog.layered and dialog.owner == window.hwnd and dialog.owner_class == gui.MAIN_CLASS
    wait_painted(dialog, gui.DIALOG["second"])
    assert gui.near(gui.pixel(dialog, *gui.corner(gui.DIALOG["first"])), gui.BUTTON_GREY)
    # Waiting for an answer costs no processor time.
    share = program.cpu_share(3.0)
    assert share < 0.1, f"{share:.2f} of a core with the dialog open"

    # A second close request while it is open brings it forward, no second one.
    assert gui.post(window, "WM_CLOSE")
    gui.send(window, "WM_NULL", timeout_ms=2000)
    time.sleep(0.5)
    assert [d.hwnd for d in dialogs()] == [dialog.hwnd]

    gui.click_element(dialog, gui.DIALOG["second"])        # "取消"
    expected.append((code, "0002"))
    still_on_page(dialog)
    dialog = open_dialog(program, window, dialog_class)
    gui.click_element(dialog, gui.DIALOG["close"])         # its close button
    expected.append((code, "0002"))
    still_on_page(dialog)
    dialog = open_dialog(program, window, dialog_class)
    gui.key("alt+F4")                                      # closed from outside: declined, unreported
    still_on_page(dialog)
    dialog = open_dialog(program, window, dialog_class)
    assert gui.post(dialog, "WM_CLOSE")
    still_on_page(dialog)
    assert actions(stage.timeline(program.pid, until=has_action(code, "0002", times=2))) == expected
    assert not has_event("pCancelInstall")(stage.timeline(program.pid))

    dialog = open_dialog(program, window, dialog_class)
    gui.click_element(dialog, gui.DIALOG["first"])         # "确认"
    expected.append((code, "0001"))
    assert program.wait(15) == 0
    assert_quit_reported(stage, program)
    found = stage.timeline(program.pid)
    assert actions(found) == expected
    assert after(found, "vInstallPage")[-4:] == [
        ("action", code, "0001"),
        ("event", "pCancelInstall", {"is_reinstall": False, "windows_name": name}),
        *QUIT]
    assert gui.wait_until(lambda: program.unix_pid() is None, 5)


# --- a second start -----------------------------------------------------------------

def test_a_second_start_brings_the_first_forward_and_reports_nothing(stage, prefix_state, launch):
    program, window = start_installer_timed(launch)
    wait_painted(window)
    stage.timeline(program.pid, until=has_event("vInstallPage"))

    second = launch(gui.INSTALLER, name=NAME)
    started = time.time()
    assert second.wait(15) == 0
    assert time.time() - started < 8
    assert gui.wait_until(lambda: all(w.topmost for w in gui.windows(gui.MAIN_CLASS)), 5)
    [only] = gui.windows(gui.MAIN_CLASS)
    assert only.hwnd == window.hwnd and only.visible and only.rect == window.rect
    time.sleep(2)
    assert stage.pids() == {program.pid}

    # A press on the page takes the topmost state away again.
    gui.click_element(window, gui.WELCOME["logo"])
    assert gui.wait_until(lambda: not window.refreshed().topmost, 5)
    confirm_cancel(program, window, gui.WELCOME_CLASS)
