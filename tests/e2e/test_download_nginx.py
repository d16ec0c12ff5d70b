"""The package download from nginx, a real HTTP server: its own Range, HEAD
and redirect handling, and a server that goes away in the middle."""
import hashlib
import threading
import time

from test_download import DEFAULT, RELEASE, offer, package, ranges_asked, two_halves, win64_only


def nginx_gets(stage, path):
    return [e for e in stage.requests("GET", path)]


@win64_only
def test_clean_download_from_nginx(nginx_stage, packages):
    stage = nginx_stage
    path, size, md5 = offer(stage, packages)
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert run.values["md5"] == md5 and run.values["signature"] == "ok"
    # nginx names no file: the name is made from the program's own name and the version.
    assert run.values["file"].endswith("\\pkgfetch_install_v2.1.0.8.exe")
    heads = stage.requests("HEAD", RELEASE)
    assert [e["status"] for e in heads] == [200]
    assert set(ranges_asked(stage, RELEASE)) == two_halves(size)
    assert all(e["status"] == 206 for e in nginx_gets(stage, RELEASE))
    assert sum(e["body_bytes_sent"] for e in nginx_gets(stage, RELEASE)) == size


@win64_only
def test_real_redirect_from_nginx(nginx_stage, packages):
    stage = nginx_stage
    path, size, md5 = package(packages, "ok")
    stage.put(DEFAULT, path)
    stage.announce("/redirect/install.exe", md5, size)
    run = stage.pkgfetch()
    assert run.code == 0, run
    assert [e["status"] for e in stage.requests("HEAD", "/redirect/install.exe")] == [302]
    assert set(ranges_asked(stage, DEFAULT)) == two_halves(size)


@win64_only
def test_download_resumes_after_nginx_went_away(slow_nginx_stage, packages):
    stage = slow_nginx_stage
    path, size, md5 = offer(stage, packages)

    def outage():
        time.sleep(3)  # at 1 MiB/s per range, a few MiB are in the file by now
        stage.nginx.stop()
        time.sleep(1)
        stage.start_nginx()

    breaker = threading.Thread(target=outage)
    breaker.start()
    # The progress page starts a failed download again; each start resumes the ranges.
    run = stage.pkgfetch("--starts", "100")
    breaker.join()
    assert run.code == 0, run
    assert hashlib.md5((stage.cache / "pkgfetch_install_v2.1.0.8.exe").read_bytes()).hexdigest() == md5
    firsts = {int(r.split("=")[1].split("-")[0]) for r in ranges_asked(stage, RELEASE)}
    resumed = firsts - {0, size // 2}
    assert resumed, ranges_asked(stage, RELEASE)
    assert all(0 < first < size for first in resumed)
