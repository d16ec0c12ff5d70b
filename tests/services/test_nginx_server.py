"""Self-tests of the nginx wrapper: each test starts the real script (and so
Debian's nginx) on its own loopback address with a temporary root holding a
file of known bytes, and talks to it over real sockets.

  python3 -m pytest -q tests/services/test_nginx_server.py
"""
import json
import os
import random
import socket
import subprocess
import sys
import threading
import time

import pytest

from selftest_support import (
    PORT, assert_ends_cleanly, assert_ready, free_port,
    fresh_address, read_line, request_bytes, stop_process)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "nginx_server.py")
PACKAGE = "/software/default/ferncrest/install.exe"
SIZE = 3 << 19  # 1.5 MiB
DATA = random.Random(20261219).randbytes(SIZE)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie has ended; only its parent has not collected it yet.
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Server:
    def __init__(self, tmp_path, index, args=None, address=None, port=None, settings_url=None):
        self.address = address or fresh_address()
        self.port = port or PORT or free_port(self.address)
        self.state = str(tmp_path / f"state-{index}")
        self.root = tmp_path / f"root-{index}"
        (self.root / PACKAGE.lstrip("/")).parent.mkdir(parents=True)
        (self.root / PACKAGE.lstrip("/")).write_bytes(DATA)
        command = [sys.executable, SERVER, "--state", self.state, "--root", str(self.root)]
        if settings_url is not None:
            settings = tmp_path / f"settings-{index}.json"
            settings.write_text(json.dumps({"default_download_url": settings_url}))
            command.insert(2, str(settings))
        else:
            command += ["--address", self.address, "--port", str(self.port)]
        self.process = subprocess.Popen([*command, *(args or [])], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.first_line = read_line(self.process, 20)

    def nginx_pids(self):
        with open(os.path.join(self.state, "nginx.pid"), encoding="ascii") as f:
            master = int(f.read().strip())
        children = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat", encoding="ascii") as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                            children.append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        return [master, *children]

    def stop(self, seconds=8):
        return stop_process(self.process, seconds)

    def access_log(self):
        path = os.path.join(self.state, "access.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]


@pytest.fixture
def start(tmp_path):
    started = []

    def start_server(*args, **kwargs):
        server = Server(tmp_path, len(started), list(args), **kwargs)
        started.append(server)
        assert_ready(server)
        return server

    yield start_server
    for server in started:
        assert_ends_cleanly(server)


def fetch(server, method, target, range_text=None, timeout=10.0):
    """(status, headers, body) of the answer; the connection is read to its end."""
    with socket.create_connection((server.address, server.port), timeout=timeout) as s:
        s.sendall(request_bytes(server, method, target, range_text))
        data = b""
        while len(data) < 4 * SIZE:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.lower()] = value.strip()
    return int(lines[0][9:12]), headers, body


# --- files, ranges, redirects ----------------------------------------------------

def test_whole_file_and_head(start):
    server = start()
    status, headers, body = fetch(server, "GET", PACKAGE)
    assert (status, body) == (200, DATA)
    assert headers["content-length"] == str(SIZE)
    assert headers["accept-ranges"] == "bytes"
    assert headers["connection"] == "close"
    status, head_headers, body = fetch(server, "HEAD", PACKAGE)
    assert (status, body) == (200, b"")
    assert head_headers["content-length"] == str(SIZE)
    assert "content-range" not in head_headers


RANGES = [
    ("bytes=0-786431", 0, SIZE // 2 - 1),            # the installer's two halves
    ("bytes=786432-1572863", SIZE // 2, SIZE - 1),
    ("bytes=1000-", 1000, SIZE - 1),
    ("bytes=1572000-99999999", 1572000, SIZE - 1),   # past the end: cut at the end
    ("bytes=-10", SIZE - 10, SIZE - 1),
]


def test_ranged_get_gives_206_with_the_exact_bytes(start):
    server = start()
    for range_text, first, last in RANGES:
        status, headers, body = fetch(server, "GET", PACKAGE, range_text)
        assert status == 206, range_text
        assert body == DATA[first:last + 1], range_text
        assert headers["content-range"] == f"bytes {first}-{last}/{SIZE}", range_text
        assert headers["content-length"] == str(last - first + 1), range_text
    assert fetch(server, "GET", PACKAGE, f"bytes={SIZE}-")[0] == 416
    assert fetch(server, "GET", "/software/missing.exe")[0] == 404


def test_redirects_path_only_and_absolute(start):
    server = start()
    origin = f"http://{server.address}:{server.port}"
    for target, location in [("/redirect/install.exe", PACKAGE),
                             ("/redirect/absolute/install.exe", origin + PACKAGE)]:
        for method in ("HEAD", "GET"):
            status, headers, _ = fetch(server, method, target)
            assert (status, headers.get("location")) == (302, location), (method, target)


def test_configuration_and_access_log_stay_in_the_state_folder(start):
    server = start()
    fetch(server, "GET", PACKAGE, "bytes=0-99")
    config = open(os.path.join(server.state, "nginx.conf"), encoding="utf-8").read()
    assert "daemon off;" in config and "include" not in config
    assert f"listen {server.address}:{server.port};" in config
    assert os.path.exists(os.path.join(server.state, "nginx.pid"))
    deadline = time.monotonic() + 3
    while not server.access_log() and time.monotonic() < deadline:
        time.sleep(0.05)
    [entry] = server.access_log()  # the readiness probe is not logged
    assert (entry["method"], entry["path"], entry["range"], entry["status"], entry["host"]) == \
        ("GET", PACKAGE, "bytes=0-99", 206, server.address)
    assert entry["body_bytes_sent"] == 100


def test_settings_give_the_default_address(start, tmp_path):
    address = fresh_address()
    port = PORT or free_port(address)
    server = start(address=address, port=port, settings_url=f"http://{address}:{port}{PACKAGE}")
    assert fetch(server, "GET", PACKAGE)[2] == DATA


# --- rate limit ----------------------------------------------------------------

def timed_fetch(server, box):
    began = time.monotonic()
    status, _, body = fetch(server, "GET", PACKAGE, timeout=20)
    box.append((status, body == DATA, time.monotonic() - began))


def test_limit_rate_is_per_connection(start):
    # 512 KiB/s per connection: 1.5 MiB takes about two seconds (nginx lets
    # the first second's worth through at once), two at once about as long.
    server = start("--limit-rate", "512k")
    single = []
    timed_fetch(server, single)
    [(status, exact, seconds)] = single
    assert (status, exact) == (200, True)
    assert 1.5 < seconds < 4.0, seconds
    both = []
    threads = [threading.Thread(target=timed_fetch, args=(server, both)) for _ in range(2)]
    began = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join(20)
    total = time.monotonic() - began
    assert [(s, e) for s, e, _ in both] == [(200, True), (200, True)]
    assert 1.5 < total < 4.0, total   # a shared limit would need about five seconds


def test_without_limit_the_file_comes_at_once(start):
    server = start()
    box = []
    timed_fetch(server, box)
    assert box[0][:2] == (200, True)
    assert box[0][2] < 1.0


# --- refusals and stopping ---------------------------------------------------------

@pytest.mark.parametrize("args", [
    ["--address", "0.0.0.0"],
    ["--address", "10.0.0.1"],
    ["--address", "192.168.1.1"],
    ["--address", "::1"],
    ["--address", "localhost"],
    ["--address", "127.0.0.300"],
    ["--address", "127.0.0.7", "--port", "0"],
    ["--address", "127.0.0.7", "--limit-rate", "2g"],
    ["--address", "127.0.0.7", "--limit-rate", "1m; user nobody"],
    [],
])
def test_refuses_what_is_not_a_loopback_service(tmp_path, args):
    state = tmp_path / "state"
    process = subprocess.run([sys.executable, SERVER, "--state", str(state), *args],
                             capture_output=True, text=True, timeout=20)
    assert process.returncode == 2, process.stderr
    assert process.stdout == ""
    assert not (state / "nginx.conf").exists()


def test_refuses_a_non_loopback_default_from_the_settings(tmp_path):
    settings = tmp_path / "settings.json"
    settings.write_text(json.dumps({"default_download_url": "http://192.0.2.7/software/x.exe"}))
    process = subprocess.run([sys.executable, SERVER, str(settings), "--state", str(tmp_path / "s")],
                             capture_output=True, text=True, timeout=20)
    assert (process.returncode, process.stdout) == (2, "")
    assert "loopback" in process.stderr


def test_a_busy_port_fails_without_ready(start, tmp_path):
    server = start()
    other = Server(tmp_path, 99, address=server.address, port=server.port)
    assert other.first_line in ("", None)
    assert other.process.wait(20) == 1


def test_sigterm_ends_nginx_while_a_download_is_held(start):
    server = start("--limit-rate", "64k")
    pids = server.nginx_pids()
    assert len(pids) >= 2  # master and worker
    sock = socket.create_connection((server.address, server.port), timeout=5)
    try:
        sock.sendall(request_bytes(server, "GET", PACKAGE))
        assert sock.recv(4096).startswith(b"HTTP/1.1 200")
        began = time.monotonic()
        assert server.stop() == 0
        assert time.monotonic() - began < 5
    finally:
        sock.close()
    deadline = time.monotonic() + 3
    while any(pid_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(pid_alive(p) for p in pids), "nginx outlived the wrapper"


def test_nginx_does_not_outlive_a_killed_wrapper(tmp_path):
    server = Server(tmp_path, 0)
    assert server.first_line == "ready\n"
    pids = server.nginx_pids()
    server.process.kill()
    server.process.wait(5)
    deadline = time.monotonic() + 5
    while any(pid_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(pid_alive(p) for p in pids)
