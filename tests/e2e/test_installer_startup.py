"""The installer's start-up against the stand-in gateway: the channel code
it asks for (from its file name, or the store's own code), and a gateway
that is unreachable or slow, which must not keep the first page from showing.

These do not depend on the display's scale, so they run in the 64-bit and
Windows XP prefixes only.
"""
import os
import time

import pytest

import gui

STORE = os.path.join(gui.FIXTURES, "ferncrest_store.exe")  # ProductVersion 1.97.0.3


def start_event(stage, pid):
    found = stage.events(pid, wait_for="pSoftInstall")
    return next(props for name, props in found if name == "pSoftInstall")


def end_run(program, window):
    assert gui.post(window, "WM_CLOSE")
    dialog = gui.wait_window(gui.WELCOME_CLASS, pid=program.pid, timeout=10)
    gui.click(dialog, *gui.centre(gui.DIALOG["first"]))
    assert program.wait(15) == 0


@pytest.mark.parametrize("source, name, channel", [
    (gui.INSTALLER, "ferncrest_U12345678.exe", "12345678"),
    (gui.INSTALLER, "ferncrest_abc (1).exe", "abc"),       # a browser's second copy keeps its channel
    (STORE, "ferncrest_U12345678.exe", "qihu3600"),        # the store's code, whatever the name
], ids=["channel", "browser copy", "store build"])
def test_the_channel_asked_for_comes_from_the_name_or_the_store(stage, prefix_state, launch, source, name,
                                                                 channel):
    program, window = gui.start_installer(launch, name=name, source=source)
    asked = gui.wait_until(lambda: stage.gateway_log("channel"), 15)
    assert [entry["query"] for entry in asked] == [[["channel", channel]]]
    assert start_event(stage, program.pid)["soft_package_name"] == name[:-len(".exe")]
    end_run(program, window)


@pytest.mark.parametrize("control, installed, first_size", [
    ({"refuse": True}, None, (600, 400)),
    # The window waits about 2 s for the package answer when a product is
    # installed; later than that, the version is unknown: the welcome page.
    ({"rules": {"package": {"delay_ms": 6000}}}, "9.8.7.6", (600, 400)),
    # In time, the installed version counts: the reminder.
    ({"rules": {"package": {"delay_ms": 500}}}, "9.8.7.6", (400, 200)),
], ids=["unreachable", "slow", "in time"])
def test_the_first_page_shows_whatever_the_gateway_does(stage, prefix_state, launch, control, installed,
                                                        first_size):
    stage.gateway_control(control)
    time.sleep(0.3)  # a refusal takes effect within 50 ms
    if installed:
        prefix_state.install_product(installed)
    started = time.time()
    program, window = gui.start_installer(launch)
    assert time.time() - started < 15
    assert window.rect == gui.centred(*first_size)
    found = stage.events(program.pid, wait_for="vInstallPage")
    page = {(600, 400): "立即安装", (400, 200): "覆盖安装"}[first_size]
    assert ("vInstallPage", {"is_reinstall": first_size == (400, 200), "windows_name": page}) in found
    if control.get("refuse"):
        assert stage.gateway_log() == []
    if first_size == (600, 400):
        end_run(program, window)
    else:
        gui.click(window, *gui.centre(gui.DIALOG["close"]))
        assert program.wait(15) == 0
