"""The GUI harness on a window whose behaviour is known (the bare window
fixture): finding it, its pixels, real clicks and typing, messages, exit
codes, CPU time; the foreign window, the browser recorder and the prefix
reset."""
import os
import subprocess

import pytest

import gui
from conftest import windows_path

pytestmark = pytest.mark.gui

GREEN = "2E8B57"   # the bare window's fill
ORANGE = "D2691E"  # its fill after a click


def bare_window(launch, tmp_path, *args, name="ferncrest_U12345678.exe"):
    log = tmp_path / "bare.log"
    program = launch(gui.BARE_WINDOW, name=name, args=["--log", windows_path(log), *args])
    return program, program.wait_window(gui.BARE_WINDOW_CLASS), log


def log_lines(log):
    return log.read_text().splitlines() if log.exists() else []


def test_window_is_found_where_it_is_drawn_and_clicks_land_in_client_coordinates(launch, tmp_path):
    program, window, log = bare_window(launch, tmp_path)
    assert os.path.basename(program.path) == "ferncrest_U12345678.exe"
    assert window.rect == gui.centred(600, 400) and window.client == window.rect
    assert window.visible and not window.topmost and not window.layered and window.owner == 0
    assert window.title == "Bare window" and window.pid > 0

    shot = gui.screenshot(tmp_path / "before.png")
    width, height = gui.scaled(600, 400)
    for x, y in [(0, 0), (width - 1, height - 1), (width // 2, height // 2)]:
        assert gui.near(gui.pixel(window, x, y, shot), GREEN), (x, y)
    # Just outside: the bare root window.
    assert not gui.near(gui.pixel(window, -1, 10, shot), GREEN)
    assert not gui.near(gui.pixel(window, width, height - 1, shot), GREEN)
    assert gui.count_colour(window, (0, 0, 40, 40), GREEN, image=shot) == 1600

    gui.click(window, *gui.scaled(300, 250))
    assert gui.near(gui.wait_pixel(window, 10, 10, ORANGE), ORANGE)
    gui.screenshot(tmp_path / "after.png")
    assert f"up {gui.scaled(300)} {gui.scaled(250)}" in log_lines(log)

    assert gui.post(gui.BARE_WINDOW_CLASS, "WM_CLOSE")
    assert program.wait(15) == 0
    assert gui.wait_window_gone(gui.BARE_WINDOW_CLASS, timeout=5)
    assert log_lines(log)[-1] == "close"


def test_typing_reaches_the_edit_box_and_the_exit_code_comes_through(launch, tmp_path):
    program, window, log = bare_window(launch, tmp_path, "--edit", "--exit-code", "7")
    [edit] = gui.edits(window)
    assert tuple(edit["in_parent"]) == gui.scaled(100, 150, 300, 28) and edit["visible"]
    assert edit["text"] == ""

    x, y, w, h = edit["in_parent"]
    gui.click(window, x + w // 2, y + h // 2)
    gui.type_text(r"C:\Games\X")
    gui.key("BackSpace", "BackSpace", "End", "shift+Home", "ctrl+c", "End")
    gui.type_text("!")
    assert gui.edits(window)[0]["text"] == "C:\\Games!"

    # The window menu's close reaches the window as WM_CLOSE.
    assert gui.post(window, "WM_SYSCOMMAND", "SC_CLOSE")
    assert program.wait(15) == 7


@pytest.mark.parametrize("spin", [False, True], ids=["waiting", "spinning"])
def test_cpu_time_tells_a_waiting_message_loop_from_a_spinning_one(launch, tmp_path, spin):
    program, window, log = bare_window(launch, tmp_path, *(["--spin"] if spin else []))
    answered, result = gui.send(window, "WM_NULL")
    assert answered and result == 0
    share = program.cpu_share(2.0)
    if spin:
        # A polling loop spends much of its time waiting on the wineserver,
        # which a busy machine slows; it still uses many times what a waiting
        # loop does.
        assert share > 0.25
    else:
        assert share < 0.2
    assert gui.post(window, "WM_CLOSE") and program.wait(15) == 0
    assert program.unix_pid() is None


def test_a_look_alike_window_logs_the_messages_posted_to_its_class(tmp_path):
    foreign = gui.ForeignWindow(gui.MAIN_CLASS + "X", tmp_path / "foreign.log")
    try:
        assert foreign.window.window_class == gui.MAIN_CLASS + "X"
        assert [w.hwnd for w in gui.windows(gui.MAIN_CLASS + "X")] == [foreign.window.hwnd]
        assert gui.windows(gui.MAIN_CLASS) == []
        assert gui.post(gui.MAIN_CLASS + "X", 0x80FF, 1, 2)
        assert not gui.post(gui.MAIN_CLASS, 0x80FF)
        gui.send(foreign.window, "WM_NULL")  # the post has been handled once this returns
        assert foreign.messages() == [(0x80FF, 1, 2)]
    finally:
        foreign.close()
    assert foreign.process.returncode == 0


def test_the_browser_recorder_gets_what_the_shell_opens(browser_recorder):
    address = "http://127.0.0.6/license-agreement?_mid=0123456789abcdef0123456789abcdef"
    code, lines = gui.probe("open", address)
    assert code == 0 and lines[0]["result"] > 32
    assert browser_recorder.urls(1) == [address]


def test_the_prefix_reset_removes_what_the_installer_leaves(prefix_state, tmp_path):
    cache = os.path.join(prefix_state.velmor_appdata, "FERNCREST")
    os.makedirs(os.path.join(prefix_state.velmor_appdata, "KvtData"))
    os.makedirs(cache)
    with open(prefix_state.outbox(), "w") as f:
        f.write('{"pid": 1}\n')
    exe = prefix_state.install_product("9.8.7.6")
    assert exe == r"C:\Program Files\Velmor\Ferncrest\Ferncrest.exe"
    assert gui.reg_value(gui.UNINSTALL_KEY, "DisplayIcon") == exe
    # The exe the entry names is the fixture of that version.
    version_file = tmp_path / "version.txt"
    assert gui.wine(gui.unix_path(exe), "own-version", windows_path(version_file)).returncode == 0
    assert version_file.read_text() == "9.8.7.6"
    gui.BrowserRecorder(tmp_path)
    assert gui.reg_value(gui.BROWSER_KEY, "Browsers")

    prefix_state.reset()
    assert not os.path.exists(prefix_state.velmor_appdata)
    assert not os.path.exists(gui.unix_path(r"C:\Program Files\Velmor"))
    assert gui.reg_value(gui.UNINSTALL_KEY, "DisplayIcon") is None
    assert gui.reg_value(gui.BROWSER_KEY, "Browsers") is None
