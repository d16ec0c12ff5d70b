"""The package download end to end: pkgfetch under Wine fetches what the
stand-in gateway announces from the stand-in download server, with the
server's scripted faults, and the analytics collector receives the events."""
import hashlib
import os

import pytest

from conftest import BUILD, FLAVOUR

RELEASE = "/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe"
XP = "/software/xp/ferncrest/install.exe"
DEFAULT = "/software/default/ferncrest/install.exe"

win64_only = pytest.mark.skipif(FLAVOUR == "winxp", reason="Windows XP downloads its fixed package")
xp_only = pytest.mark.skipif(FLAVOUR != "winxp", reason="the fixed package of Windows XP")


def package(packages, kind):
    """(path, size, md5) of the fixture package of KIND (ok, unsigned, tampered, other)."""
    entries = packages if isinstance(packages, list) else [dict(v, name=k) for k, v in packages.items()]
    for entry in entries:
        if os.path.splitext(os.path.basename(entry["name"]))[0] == f"package_{kind}":
            return os.path.join(BUILD, "tests", "fixtures", os.path.basename(entry["name"])), entry["size"], entry["md5"]
    raise KeyError(kind)


def offer(stage, packages, kind="ok", url_path=RELEASE):
    """Puts the fixture package of KIND at URL_PATH and has the gateway announce it; (path, size, md5)."""
    path, size, md5 = package(packages, kind)
    stage.put(url_path, path)
    stage.announce(url_path, md5, size)
    return path, size, md5


def error_events(events):
    return [(p.get("error_type"), p.get("error_status")) for name, p in events if name == "vSoftDownloadError"]


def result_events(events):
    return [(p.get("soft_download_status"), p.get("download_time")) for name, p in events
            if name == "pSoftDownloadResult"]


def ranges_asked(stage, path):
    return [e["range"] for e in stage.requests("GET", path)]


def two_halves(size):
    half = size // 2
    return {f"bytes={0}-{half - 1}", f"bytes={half}-{size - 1}"}


@win64_only
def test_clean_download_in_two_ranges(stage, packages):
    path, size, md5 = offer(stage, packages)
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert run.state == 4
    assert run.values["md5"] == md5 and run.values["signature"] == "ok"
    assert run.values["file"].endswith("\\ferncrest_setup.exe")
    assert (stage.cache / "ferncrest_setup.exe").read_bytes() == open(path, "rb").read()
    assert run.progress == sorted(run.progress) and run.progress[-1] == 100
    assert [e["method"] for e in stage.requests(path=RELEASE)][0] == "HEAD"
    assert set(ranges_asked(stage, RELEASE)) == two_halves(size)
    get = stage.requests("GET", RELEASE)[0]
    assert get["host"] == "127.0.0.7" and ("Range", get["range"]) in [tuple(h) for h in get["headers"]]
    events = stage.events(run.pid, "pSoftDownloadResult")
    names = [name for name, _ in events]
    assert names.index("vSoftDownloadStart") < names.index("pSoftDownloadResult")
    status, seconds = result_events(events)[0]
    assert status == "下载成功" and isinstance(seconds, int) and seconds >= 0
    config = (stage.cache / "config.ini").read_bytes()
    assert md5.encode() in config or md5.encode("utf-16-le") in config


@win64_only
def test_dropped_connection_resumes_where_it_stopped(stage, packages):
    path, size, md5 = offer(stage, packages)
    # Request 1 is the HEAD (no body); request 2, the first GET, breaks after 300000 bytes.
    stage.download_control({"rules": {RELEASE: {"fault": "drop", "after_bytes": 300000, "times": 2}}})
    run = stage.pkgfetch()
    assert run.code == 0, run
    dropped = next(e for e in stage.requests("GET", RELEASE) if e["count"] == 2)
    first, last = (int(x) for x in dropped["range"].split("=")[1].split("-"))
    asked = ranges_asked(stage, RELEASE)
    assert f"bytes={first + 300000}-{last}" in asked, asked
    assert len(asked) == 3
    assert hashlib.md5((stage.cache / "ferncrest_setup.exe").read_bytes()).hexdigest() == md5


@win64_only
def test_header_arriving_byte_by_byte(stage, packages):
    path, size, md5 = offer(stage, packages)
    stage.download_control({"rules": {RELEASE: {"fault": "split_header", "piece_bytes": 1, "pause_ms": 1}}})
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert len(ranges_asked(stage, RELEASE)) == 2


@win64_only
def test_redirects_absolute_and_path_only(stage, packages):
    path, size, md5 = package(packages, "ok")
    stage.put(RELEASE, path)
    stage.announce("/a", md5, size)
    stage.download_control({"rules": {
        "/a": {"fault": "redirect", "location": "{{origin}}/b"},
        "/b": {"fault": "redirect", "status": 301, "location": RELEASE}}})
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert [e["method"] for e in stage.requests(path="/a")] == ["HEAD"]
    assert [e["method"] for e in stage.requests(path="/b")] == ["HEAD"]
    # The workers go straight to where the redirects led.
    assert set(ranges_asked(stage, RELEASE)) == two_halves(size)


@win64_only
def test_redirect_loop_ends_as_no_answer(stage, packages):
    path, size, md5 = package(packages, "ok")
    stage.announce("/loop", md5, size)
    stage.download_control({"rules": {"/loop": {"fault": "redirect_loop"}}})
    run = stage.pkgfetch()
    assert run.code == 1 and run.state == 5, run
    assert len(stage.requests("HEAD", "/loop")) == 11  # the first answer and ten redirects
    errors = error_events(stage.events(run.pid, "vSoftDownloadError"))
    assert ("获取下载信息线程出错", "获取头信息失败") in errors
    assert errors[-1] == ("下载线程出错", "参数错误")


@win64_only
def test_ignored_range_fails_the_digest_and_empties_the_file(stage, packages):
    path, size, md5 = offer(stage, packages)
    stage.download_control({"rules": {RELEASE: {"fault": "ignore_range"}}})
    run = stage.pkgfetch()
    assert run.code == 1 and run.state == 5, run
    # Only a package that passed its checks takes its name; the download file
    # beside it was made anew.
    assert not (stage.cache / "ferncrest_setup.exe").exists()
    data = (stage.cache / "ferncrest_setup.exe.tmp").read_bytes()
    assert len(data) == size and data.count(0) == size
    assert all(e["status"] == 200 for e in stage.requests("GET", RELEASE))


@win64_only
def test_head_never_answered(stage, packages):
    path, size, md5 = offer(stage, packages)
    stage.download_control({"rules": {RELEASE: {"fault": "drop"}}})
    run = stage.pkgfetch()
    assert run.state == 5, run
    heads = stage.requests("HEAD", RELEASE)
    assert len(heads) == 10
    gaps = [b["time"] - a["time"] for a, b in zip(heads, heads[1:])]
    assert min(gaps) >= 0.09, gaps
    errors = error_events(stage.events(run.pid, "vSoftDownloadError"))
    assert errors[:2] == [("获取下载信息线程出错", "重试次数过多"), ("获取下载信息线程出错", "获取头信息失败")]


@win64_only
def test_missing_package_is_no_answer(stage, packages):
    _, size, md5 = package(packages, "ok")
    stage.announce(RELEASE, md5, size)  # nothing at RELEASE, nor at the default address
    run = stage.pkgfetch()
    assert run.state == 5, run
    assert [e["status"] for e in stage.requests("HEAD", RELEASE)] == [404]
    assert [e["status"] for e in stage.requests("HEAD", DEFAULT)] == [404]
    errors = error_events(stage.events(run.pid, "vSoftDownloadError"))
    assert errors.count(("获取下载信息线程出错", "获取头信息失败")) == 2
    assert errors[-1] == ("下载线程出错", "参数错误")


@win64_only
def test_digest_mismatch_recreates_the_file_and_a_new_start_fetches_all(stage, packages):
    path, size, _ = package(packages, "ok")
    stage.put(RELEASE, path)
    stage.announce(RELEASE, "0" * 32, size)
    run = stage.pkgfetch("--starts", "2")
    assert run.state == 5 and run.values.get("retry") == "2", run
    assert not (stage.cache / "ferncrest_setup.exe").exists()
    data = (stage.cache / "ferncrest_setup.exe.tmp").read_bytes()
    assert len(data) == size and data.count(0) == size
    asked = ranges_asked(stage, RELEASE)
    assert len(asked) == 4 and set(asked) == two_halves(size)
    assert run.values["signature"] == "failed"


@win64_only
def test_cached_package_is_reused_without_downloading(stage, packages):
    path, size, md5 = offer(stage, packages)
    assert stage.pkgfetch().code == 0
    gets = len(stage.requests("GET"))
    again = stage.pkgfetch()
    assert again.code == 0 and again.state == 4, again
    assert len(stage.requests("GET")) == gets  # not a byte more
    assert again.progress in ([], [0])
    assert result_events(stage.events(again.pid, "pSoftDownloadResult")) == [("存在本地文件", -1)]


@win64_only
@pytest.mark.parametrize("kind", ["unsigned", "tampered", "other"])
def test_package_failing_its_signature_is_refused(stage, packages, kind):
    path, size, md5 = offer(stage, packages, kind)
    run = stage.pkgfetch()
    assert run.code == 1 and run.state == 5, run
    assert run.values["signature"] == "failed"
    assert "下载成功" not in [s for s, _ in result_events(stage.events(run.pid))]


@win64_only
def test_cached_package_failing_its_signature_is_not_reused(stage, packages):
    unsigned, _, unsigned_md5 = package(packages, "unsigned")
    path, size, md5 = package(packages, "ok")
    cached = stage.cache / "ferncrest_setup.exe"
    cached.write_bytes(open(unsigned, "rb").read())
    (stage.cache / "config.ini").write_text(
        f"[General]\r\nmd5={unsigned_md5}\r\npath={stage_windows(cached)}\r\n")
    stage.put(RELEASE, path)
    stage.announce(RELEASE, md5, size)
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert len(ranges_asked(stage, RELEASE)) == 2
    assert cached.read_bytes() == open(path, "rb").read()


def stage_windows(path):
    from conftest import windows_path
    return windows_path(path)


@xp_only
def test_windows_xp_fetches_its_fixed_package(stage, packages):
    path, size, md5 = package(packages, "ok")
    stage.put(XP, path)
    stage.announce(RELEASE, "0" * 32, size)  # the gateway's answer is not used on XP
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert run.values["file"].endswith("\\install.exe") and run.values["md5"] == md5
    assert stage.requests(path=RELEASE) == []
    assert set(ranges_asked(stage, XP)) == two_halves(size)


@xp_only
def test_windows_xp_refuses_an_unsigned_package(stage, packages):
    path, size, _ = package(packages, "unsigned")
    stage.put(XP, path)
    run = stage.pkgfetch()
    assert run.code == 1 and run.state == 5 and run.values["signature"] == "failed", run
