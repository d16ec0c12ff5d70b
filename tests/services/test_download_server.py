"""Self-tests of the stand-in download server: each test starts the real script
on its own loopback address with a temporary root holding a 1 MiB file of
known bytes, and talks to it over real sockets.

  python3 -m pytest -q tests/services/test_download_server.py
"""
import base64
import json
import os
import random
import socket
import subprocess
import sys
import time

import pytest

from selftest_support import (
    PORT, assert_ends_cleanly, assert_ready, free_port,
    fresh_address, read_line, request_bytes, stop_process)

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "download_server.py")
PACKAGE = "/software/default/ferncrest/install.exe"
SIZE = 1 << 20
DATA = random.Random(20261218).randbytes(SIZE)


class Server:
    def __init__(self, tmp_path, index, address=None, port=None, url=None, extra=()):
        self.address = address or fresh_address()
        self.port = port or PORT or free_port(self.address)
        self.state = str(tmp_path / f"state-{index}")
        self.root = tmp_path / f"root-{index}"
        (self.root / PACKAGE.lstrip("/")).parent.mkdir(parents=True)
        (self.root / PACKAGE.lstrip("/")).write_bytes(DATA)
        (self.root / "small.bin").write_bytes(b"0123456789")
        settings = tmp_path / f"settings-{index}.json"
        settings.write_text(json.dumps({"default_download_url": url or f"http://127.0.0.7{PACKAGE}"}))
        command = [sys.executable, SERVER, str(settings), "--state", self.state, "--root", str(self.root)]
        if address is not False:
            command += ["--address", self.address, "--port", str(self.port)]
        self.process = subprocess.Popen([*command, *extra], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.first_line = read_line(self.process, 10)

    def stop(self, seconds=5):
        return stop_process(self.process, seconds)

    def log(self, event="request"):
        path = os.path.join(self.state, "download.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [e for e in map(json.loads, f) if event is None or e["event"] == event]

    def sent(self, count=1, seconds=3):
        """The 'sent' lines, once COUNT of them are there."""
        deadline = time.monotonic() + seconds
        while True:
            lines = self.log("sent")
            if len(lines) >= count or time.monotonic() > deadline:
                return lines
            time.sleep(0.02)

    def control(self, doc):
        path = os.path.join(self.state, "download-control.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(doc, f)
        os.replace(path + ".tmp", path)


@pytest.fixture
def start(tmp_path):
    started = []

    def start_server(rules=None, **kwargs):
        server = Server(tmp_path, len(started), **kwargs)
        started.append(server)
        assert_ready(server)
        if rules is not None:
            server.control({"rules": rules})
        return server

    yield start_server
    for server in started:
        assert_ends_cleanly(server)


def receive_all(sock, limit=4 << 20):
    data, pieces = b"", 0
    while len(data) < limit:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
        pieces += 1
    return data, pieces


def split_answer(data):
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("utf-8").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.lower()] = value.strip()
    return int(lines[0][9:12]), headers, body


def exchange(server, raw, timeout=5.0):
    """(status, headers, body) of the answer to RAW; (None, {}, b"") when the
    connection closed without one."""
    with socket.create_connection((server.address, server.port), timeout=timeout) as s:
        s.sendall(raw)
        data, _ = receive_all(s)
    return split_answer(data) if data else (None, {}, b"")


def fetch(server, method, target, range_text=None, timeout=5.0):
    return exchange(server, request_bytes(server, method, target, range_text), timeout)


# --- files and ranges --------------------------------------------------------

def test_whole_file_get_and_its_log(start):
    server = start()
    status, headers, body = fetch(server, "GET", PACKAGE)
    assert status == 200
    assert body == DATA
    assert headers["content-length"] == str(SIZE)
    assert headers["content-disposition"] == 'attachment; filename="install.exe"'
    assert "content-range" not in headers
    [entry] = server.log()
    assert (entry["method"], entry["path"], entry["range"], entry["status"], entry["kind"]) == \
        ("GET", PACKAGE, None, 200, "file")
    assert entry["headers"][0] == ["Host", server.address]
    assert (entry["content_length_sent"], entry["bytes_planned"], entry["fault"]) == (SIZE, SIZE, None)
    [sent] = server.sent()
    assert (sent["bytes_sent"], sent["complete"], sent["error"]) == (SIZE, True, None)


RANGES = [
    ("bytes=0-524287", 0, 524287),
    ("bytes=524288-1048575", 524288, SIZE - 1),
    ("bytes=1000-", 1000, SIZE - 1),
    ("bytes=1048575-1048575", SIZE - 1, SIZE - 1),
    ("bytes=1048000-9999999", 1048000, SIZE - 1),     # past the end: cut at the end
    ("bytes=-10", SIZE - 10, SIZE - 1),
    ("bytes = 5 - 9", 5, 9),
]


def test_ranged_get_gives_206_with_the_exact_bytes(start):
    server = start()
    for range_text, first, last in RANGES:
        status, headers, body = fetch(server, "GET", PACKAGE, range_text)
        assert status == 206, range_text
        assert body == DATA[first:last + 1], range_text
        assert headers["content-length"] == str(last - first + 1)
        assert headers["content-range"] == f"bytes {first}-{last}/{SIZE}"
        assert (server.log()[-1]["range"], server.log()[-1]["status"]) == (range_text, 206)


UNUSABLE_RANGES = [
    ("bytes=1048576-", 416),
    ("bytes=9-3", 200),           # unusable ranges are ignored: the whole file
    ("items=0-3", 200),
    ("bytes=", 200),
]


def test_unusable_ranges(start):
    server = start()
    for range_text, status in UNUSABLE_RANGES:
        answer, headers, body = fetch(server, "GET", PACKAGE, range_text)
        assert answer == status, range_text
        if status == 416:
            assert headers["content-range"] == f"bytes */{SIZE}"
        else:
            assert body == DATA, range_text


def test_head_gives_the_get_headers_without_a_body(start):
    server = start()
    status, headers, body = fetch(server, "HEAD", PACKAGE)
    assert (status, body) == (200, b"")
    assert headers["content-length"] == str(SIZE)
    assert headers["content-disposition"] == 'attachment; filename="install.exe"'
    [entry] = server.log()
    assert (entry["method"], entry["bytes_planned"]) == ("HEAD", 0)


MISSING = [
    ("GET", "/nothing.exe", 404),
    ("GET", "/../" + os.path.basename(os.path.dirname(HERE)) + "/x", 404),
    ("GET", "/%2e%2e/%2e%2e/etc/passwd", 404),
    ("GET", "/software", 404),
    ("PUT", PACKAGE, 405),
]


def test_missing_outside_and_other_methods(start):
    server = start()
    for method, target, status in MISSING:
        assert fetch(server, method, target)[0] == status, target
        assert server.log()[-1]["status"] == status


DISPOSITIONS = [
    ({"filename": "..\\evil.exe"}, 'attachment; filename="..\\evil.exe"'),
    ({"filename": "config.ini"}, 'attachment; filename="config.ini"'),
    ({"filename": "CON"}, 'attachment; filename="CON"'),
    ({"filename": "C:\\Windows\\a:b.exe"}, 'attachment; filename="C:\\Windows\\a:b.exe"'),
    ({"disposition": "attachment;filename=bare.exe"}, "attachment;filename=bare.exe"),
    ({"disposition": None}, None),
]


def test_content_disposition_is_configurable(start):
    server = start()
    for rule, expected in DISPOSITIONS:
        server.control({"rules": {PACKAGE: rule}})
        for method in ("HEAD", "GET"):
            status, headers, _ = fetch(server, method, PACKAGE)
            assert status == 200
            assert headers.get("content-disposition") == expected, rule


def test_content_disposition_in_raw_bytes(start):
    name = "安装.exe".encode("gbk")
    raw = b'attachment; filename="' + name + b'"'
    server = start({PACKAGE: {"disposition_b64": base64.b64encode(raw).decode()}})
    with socket.create_connection((server.address, server.port), timeout=5) as s:
        s.sendall(request_bytes(server, "HEAD", PACKAGE))
        data, _ = receive_all(s)
    assert b"\r\nContent-Disposition: " + raw + b"\r\n" in data


# --- faults --------------------------------------------------------------------

def test_drop_after_some_body_bytes(start):
    server = start({PACKAGE: {"fault": "drop", "after_bytes": 1000}})
    status, headers, body = fetch(server, "GET", PACKAGE, "bytes=100-")
    assert (status, headers["content-length"], body) == (206, str(SIZE - 100), DATA[100:1100])
    [sent] = server.sent()
    assert (sent["bytes_sent"], sent["complete"]) == (1000, True)
    assert server.log()[0]["fault"] == "drop"


def test_drop_without_bytes_gives_no_answer(start):
    server = start({PACKAGE: {"fault": "drop", "times": 1}})
    assert fetch(server, "GET", PACKAGE)[0] is None
    assert fetch(server, "GET", PACKAGE)[2] == DATA
    assert [e["fault"] for e in server.log()] == ["drop", None]


@pytest.mark.parametrize("times", [1, 2])
def test_stall_for_n_requests_then_answer(start, times):
    server = start({PACKAGE: {"fault": "stall", "times": times, "hold_ms": 2000}})
    for _ in range(times):
        with pytest.raises(socket.timeout):
            fetch(server, "HEAD", PACKAGE, timeout=0.3)
    assert fetch(server, "HEAD", PACKAGE)[0] == 200
    assert [e["fault"] for e in server.log()] == ["stall"] * times + [None]


def test_stall_mid_body(start):
    server = start({PACKAGE: {"fault": "stall", "after_bytes": 5000, "hold_ms": 2000}})
    received = b""
    with socket.create_connection((server.address, server.port), timeout=0.5) as s:
        s.sendall(request_bytes(server, "GET", PACKAGE))
        with pytest.raises(socket.timeout):
            while True:
                chunk = s.recv(65536)
                assert chunk, "closed instead of stalled"
                received += chunk
    assert split_answer(received)[2] == DATA[:5000]


def test_header_split_into_small_sends(start):
    server = start({PACKAGE: {"fault": "split_header", "piece_bytes": 3, "pause_ms": 2}})
    with socket.create_connection((server.address, server.port), timeout=5) as s:
        s.sendall(request_bytes(server, "GET", PACKAGE, "bytes=0-99"))
        head, pieces = b"", 0
        while b"\r\n\r\n" not in head:
            chunk = s.recv(1024)
            assert chunk
            head += chunk
            pieces += 1
        rest, _ = receive_all(s)
    assert pieces >= 10
    status, headers, body = split_answer(head + rest)
    assert (status, body) == (206, DATA[:100])


def follow(server, method, target, hops=10):
    """The statuses and Location values met while following redirects."""
    seen = []
    for _ in range(hops):
        status, headers, _ = fetch(server, method, target)
        seen.append((status, headers.get("location")))
        if status not in (301, 302):
            break
        location = headers["location"]
        origin = f"http://{server.address}:{server.port}"
        target = location[len(origin):] if location.startswith(origin) else location
    return seen


def test_redirect_chain_absolute_and_path_only(start):
    server = start()
    origin = f"http://{server.address}:{server.port}"
    server.control({"rules": {
        "/a": {"fault": "redirect", "location": "{{origin}}/b"},
        "/b": {"fault": "redirect", "status": 301, "location": PACKAGE},
    }})
    for method in ("HEAD", "GET"):
        assert follow(server, method, "/a") == [(302, f"{origin}/b"), (301, PACKAGE), (200, None)]
    assert [e["path"] for e in server.log()] == ["/a", "/b", PACKAGE] * 2


@pytest.mark.parametrize("absolute", [False, True])
def test_redirect_loop(start, absolute):
    server = start({PACKAGE: {"fault": "redirect_loop", "absolute": absolute}})
    seen = follow(server, "HEAD", PACKAGE, hops=4)
    location = (f"http://{server.address}:{server.port}" if absolute else "") + PACKAGE
    assert seen == [(302, location)] * 4


def test_range_ignored(start):
    server = start({PACKAGE: {"fault": "ignore_range"}})
    status, headers, body = fetch(server, "GET", PACKAGE, "bytes=100-199")
    assert (status, body, headers["content-length"]) == (200, DATA, str(SIZE))
    assert "content-range" not in headers


@pytest.mark.parametrize("delta", [100, -100])
def test_content_length_lies(start, delta):
    server = start({PACKAGE: {"fault": "length_lie", "length_delta": delta}})
    status, headers, body = fetch(server, "GET", PACKAGE)
    assert (status, headers["content-length"], body) == (200, str(SIZE + delta), DATA)


def test_404_on_head_only(start):
    server = start({PACKAGE: {"fault": "head_not_found"}})
    assert fetch(server, "HEAD", PACKAGE)[0] == 404
    assert fetch(server, "GET", PACKAGE)[2] == DATA
    assert [e["fault"] for e in server.log()] == ["head_not_found", None]


def test_scripted_status(start):
    server = start({"any": {"fault": "status", "status": 503, "times": 1}})
    assert fetch(server, "GET", PACKAGE)[0] == 503
    assert fetch(server, "GET", PACKAGE)[0] == 200


def test_slow_sending(start):
    server = start({PACKAGE: {"fault": "slow", "bytes_per_second": 40000}})
    started = time.monotonic()
    with socket.create_connection((server.address, server.port), timeout=5) as s:
        s.sendall(request_bytes(server, "GET", PACKAGE, "bytes=0-19999"))
        data, pieces = receive_all(s)
    elapsed = time.monotonic() - started
    assert split_answer(data)[2] == DATA[:20000]
    assert 0.4 <= elapsed < 3
    assert pieces >= 5


# --- control, robustness, start ----------------------------------------------------

def test_control_endpoint_and_counts(start):
    server = start()
    doc = {"rules": {PACKAGE: {"fault": "status", "status": 500}}}
    body = json.dumps(doc).encode()
    head = (f"POST /__control HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    status, _, answer = exchange(server, head + body)
    assert (status, json.loads(answer)["control"]) == (200, doc)
    assert fetch(server, "GET", PACKAGE)[0] == 500
    status, _, answer = exchange(server, b"GET /__control HTTP/1.1\r\nHost: x\r\n\r\n")
    assert json.loads(answer)["counts"] == {PACKAGE: 1}
    bad = json.dumps({"rules": {PACKAGE: {"fault": "melt"}}}).encode()
    head = (f"POST /__control HTTP/1.1\r\nHost: x\r\nContent-Length: {len(bad)}\r\n\r\n").encode()
    assert exchange(server, head + bad)[0] == 400
    assert fetch(server, "GET", PACKAGE)[0] == 500      # the last good control stays
    assert all(e["path"] != "/__control" for e in server.log())


def test_refuse_closes_the_listener(start):
    server = start({})
    server.control({"refuse": True})
    deadline = time.monotonic() + 3
    while True:
        try:
            socket.create_connection((server.address, server.port), timeout=1).close()
        except ConnectionRefusedError:
            break
        assert time.monotonic() < deadline, "still accepting"
        time.sleep(0.05)
    server.control({})
    deadline = time.monotonic() + 3
    while True:
        try:
            assert fetch(server, "GET", "/small.bin")[2] == b"0123456789"
            break
        except ConnectionRefusedError:
            assert time.monotonic() < deadline
            time.sleep(0.05)


MALFORMED = [
    b"",
    b"\x00\xff garbage\r\n\r\n",
    b"GET " + PACKAGE.encode() + b" HTTP/1.1\r\nRange:bytes=0-1\r\n\r\n",      # no Host
    b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-Long: " + b"a" * 70000 + b"\r\n\r\n",
    b"GET " + PACKAGE.encode() + b" HTTP/1.1\r\nHost: x\r\nRange: bytes=" + b"9" * 5000 + b"-\r\n\r\n",
    b"GET " + PACKAGE.encode() + b" HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
]


def test_malformed_input_never_ends_the_server(start):
    server = start()
    for raw in MALFORMED:
        try:
            with socket.create_connection((server.address, server.port), timeout=5) as s:
                s.sendall(raw)
                s.shutdown(socket.SHUT_WR)
                receive_all(s)
        except ConnectionResetError:
            pass
        assert fetch(server, "GET", "/small.bin")[2] == b"0123456789"
        assert server.process.poll() is None
    errors = [e.get("error") for e in server.log(None) if e.get("error")]
    assert len(errors) >= len(MALFORMED) - 1


def test_listens_on_the_download_host_of_the_settings(start):
    address = fresh_address()
    port = PORT or free_port(address)
    server = start(address=False, url=f"http://{address}:{port}{PACKAGE}")
    server.address, server.port = address, port
    assert fetch(server, "HEAD", PACKAGE)[0] == 200


@pytest.mark.parametrize("address", ["0.0.0.0", "10.1.2.3", "::1", "localhost"])
def test_refuses_other_than_loopback(tmp_path, address):
    settings = tmp_path / "settings.json"
    settings.write_text(json.dumps({"default_download_url": f"http://127.0.0.7{PACKAGE}"}))
    result = subprocess.run([sys.executable, SERVER, str(settings), "--address", address,
                             "--root", str(tmp_path), "--state", str(tmp_path / "s")],
                            capture_output=True, text=True, timeout=10)
    assert result.returncode != 0
    assert result.stdout == ""


def test_sigterm_while_a_connection_is_held(start):
    server = start({PACKAGE: {"fault": "stall"}})
    s = socket.create_connection((server.address, server.port), timeout=5)
    try:
        s.sendall(request_bytes(server, "GET", PACKAGE))
        time.sleep(0.2)
        started = time.monotonic()
        assert server.stop() == 0
        assert time.monotonic() - started < 2
    finally:
        s.close()


def test_port_in_use_exits_without_ready(tmp_path):
    address = fresh_address()
    with socket.socket() as busy:
        busy.bind((address, 0))
        busy.listen(1)
        settings = tmp_path / "settings.json"
        settings.write_text(json.dumps({"default_download_url": f"http://127.0.0.7{PACKAGE}"}))
        result = subprocess.run([sys.executable, SERVER, str(settings), "--address", address,
                                 "--port", str(busy.getsockname()[1]), "--root", str(tmp_path)],
                                capture_output=True, text=True, timeout=10)
    assert result.returncode != 0 and result.stdout == ""
    assert "cannot listen" in result.stderr
