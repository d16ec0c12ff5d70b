"""Self-tests of the stand-in analytics collector: each test starts the real
script on its own loopback address and posts batches to it over real sockets.

  python3 -m pytest -q tests/services/test_analytics_collector.py
"""
import json
import os
import socket
import subprocess
import sys

import pytest

from selftest_support import PORT, assert_ends_cleanly, assert_ready, free_port, fresh_address, read_line, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTOR = os.path.join(HERE, "analytics_collector.py")
SENSOR = "/sa?project=production"


class Collector:
    def __init__(self, tmp_path, index, extra=()):
        self.address = fresh_address()
        self.port = PORT or free_port(self.address)
        self.output = tmp_path / f"records-{index}.jsonl"
        settings = tmp_path / f"settings-{index}.json"
        settings.write_text(json.dumps({"analytics_host": self.address}))
        self.process = subprocess.Popen(
            [sys.executable, COLLECTOR, str(settings), str(self.output), "--port", str(self.port), *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.first_line = read_line(self.process, 10)

    def stop(self, seconds=5):
        return stop_process(self.process, seconds)

    def lines(self):
        if not self.output.exists():
            return []
        return [json.loads(line) for line in self.output.read_text(encoding="utf-8").splitlines()]


@pytest.fixture
def start(tmp_path):
    started = []

    def start_collector(*extra):
        collector = Collector(tmp_path, len(started), extra)
        started.append(collector)
        assert_ready(collector)
        return collector

    yield start_collector
    for collector in started:
        assert_ends_cleanly(collector)


def exchange(collector, raw):
    """(status, body) of the answer to RAW."""
    with socket.create_connection((collector.address, collector.port), timeout=5) as s:
        s.sendall(raw)
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head[9:12]), body


def post(collector, body, path=SENSOR):
    # As WinHTTP sends it: a keep-alive connection and a Content-Length.
    head = (f"POST {path} HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-Agent: Kvt/1.0\r\n"
            f"Content-Length: {len(body)}\r\nHost: {collector.address}\r\n\r\n").encode()
    return exchange(collector, head + body)


def batch(*records):
    return json.dumps({"records": list(records)}, ensure_ascii=False).encode("utf-8")


def test_records_of_each_batch_are_appended_in_order(start):
    collector = start()
    first = [{"pid": 7, "event": {"name": "pSoftInstall"}, "properties": [{"value": "安装器"}]}, {"pid": 7, "n": 2}]
    assert post(collector, batch(*first)) == (200, b"")
    assert post(collector, batch({"pid": 8}), path="/sa?project=other") == (200, b"")
    assert collector.lines() == [{"path": SENSOR, "record": first[0]}, {"path": SENSOR, "record": first[1]},
                                 {"path": "/sa?project=other", "record": {"pid": 8}}]


def test_a_batch_over_a_mebibyte_is_taken(start):
    collector = start()
    big = {"pid": 9, "text": "x" * (3 << 19)}
    assert post(collector, batch(big))[0] == 200
    assert collector.lines() == [{"path": SENSOR, "record": big}]


@pytest.mark.parametrize("status, kept", [("204", True), ("500", False), ("403", False)])
def test_the_scripted_status_and_what_is_kept(start, status, kept):
    collector = start("--status", status)
    assert post(collector, batch({"pid": 1}))[0] == int(status)
    assert collector.lines() == ([{"path": SENSOR, "record": {"pid": 1}}] if kept else [])


@pytest.mark.parametrize("raw, status", [
    (b"POST /sa HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\nnot json!", 200),
    (b"POST /sa HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\n[1, 2, 3]", 200),
    (b'POST /sa HTTP/1.1\r\nHost: h\r\nContent-Length: 15\r\n\r\n{"records": 5} ', 200),
    (b"POST /sa HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n\xff\xfe", 200),
    (b"GET /sa HTTP/1.1\r\nHost: h\r\n\r\n", 405),
    (b"POST /sa HTTP/1.1\r\nHost: h\r\n\r\n", 411),
    (b"POST /sa HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 400),
    (b"\x00garbage\r\n\r\n", 400),
])
def test_anything_but_a_batch_writes_nothing(start, raw, status):
    collector = start()
    assert exchange(collector, raw)[0] == status
    assert collector.lines() == []
    assert post(collector, batch({"pid": 2}))[0] == 200
    assert collector.lines() == [{"path": SENSOR, "record": {"pid": 2}}]


@pytest.mark.parametrize("host", ["10.1.2.3", "analytics.example"])
def test_listens_on_loopback_only(tmp_path, host):
    settings = tmp_path / "settings.json"
    settings.write_text(json.dumps({"analytics_host": host}))
    done = subprocess.run([sys.executable, COLLECTOR, str(settings), str(tmp_path / "out.jsonl"),
                           "--port", str(PORT or 8080)], capture_output=True, text=True, timeout=10)
    assert done.returncode != 0 and done.stdout == ""
    assert "loopback" in done.stderr or "not an IPv4 address" in done.stderr
