"""Self-tests of the stand-in gateway and attribution services: each test
starts the real script on its own loopback address with a temporary state
folder and talks to it over real sockets.

  python3 -m pytest -q tests/services
"""
import base64
import errno
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import pytest

from selftest_support import (
    PORT, assert_ends_cleanly, assert_ready, free_port,
    fresh_address, read_line, stop_process)

HERE = os.path.dirname(os.path.abspath(__file__))
GATEWAY = os.path.join(HERE, "gateway.py")
ATTRIBUTION = os.path.join(HERE, "attribution.py")

PACKAGE = "/applicationService/installer/getAppVersion?appId=56426726&versionCode=1.2.3.4&packageSystemSupport=2"
CHANNEL = "/applicationService/channel/welcome?channel=12345678"
DISPLAY = "/applicationService/app/installerConfig?appId=56426726"
REPORT = "/v1/install/wrenly"
BOUNDARY = "-----------------------------7da1f4c300560"


class Service:
    def __init__(self, script, settings, address, state, extra=()):
        self.address = address
        self.port = PORT or free_port(address)
        self.state = state
        self.process = subprocess.Popen(
            [sys.executable, script, settings, "--address", address, "--port", str(self.port),
             "--state", state, *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.first_line = read_line(self.process, 10)

    def stop(self, seconds=5):
        return stop_process(self.process, seconds)

    def log(self, name):
        path = os.path.join(self.state, f"{name}.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def requests(self, name):
        return [e for e in self.log(name) if e["event"] == "request"]

    def control(self, name, doc):
        """Writes the control file the way tests should: whole, then renamed."""
        path = os.path.join(self.state, f"{name}-control.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(doc, f)
        os.replace(path + ".tmp", path)


@pytest.fixture
def start(tmp_path):
    started = []

    def start_service(script, address=None, state=None, settings_overrides=None, extra=()):
        address = address or fresh_address()
        settings = {
            "gateway_host": address, "gateway_fallback_ip": "127.0.0.3", "attribution_host": address,
            "website_url": "http://127.0.0.6",
            "default_download_url": "http://127.0.0.7/software/default/ferncrest/install.exe",
            **(settings_overrides or {}),
        }
        path = tmp_path / f"settings-{len(started)}.json"
        path.write_text(json.dumps(settings))
        state = state or str(tmp_path / f"state-{len(started)}")
        service = Service(script, str(path), address, state, extra)
        started.append(service)
        assert_ready(service)
        return service

    yield start_service
    for service in started:
        assert_ends_cleanly(service)


def exchange(service, raw, timeout=5.0):
    """Sends RAW bytes; returns (status, headers, body) of the answer, or
    (None, {}, b"") when the connection closed without one."""
    with socket.create_connection((service.address, service.port), timeout=timeout) as s:
        s.sendall(raw)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    if not data:
        return None, {}, b""
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.lower()] = value.strip()
    return int(lines[0][9:12]), headers, body


def get(service, target, host=None, timeout=5.0):
    # The installer's GET, byte for byte.
    host = service.address if host is None else host
    return exchange(service, f"GET {target} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode(), timeout)


def form_body(fields):
    body = b""
    for name, value in fields:
        body += (BOUNDARY + "\r\n" + f'Content-Disposition: form-data; name="{name}"\r\n\r\n').encode() + value + b"\r\n"
    return body + (BOUNDARY + "--\r\n").encode()


def post_form(service, body, path=REPORT, content_type=None, timeout=5.0):
    content_type = content_type or "multipart/form-data; boundary=" + BOUNDARY[2:]
    head = (f"POST {path} HTTP/1.1\r\nHost: {service.address}\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    return exchange(service, head + body, timeout)


def dechunk(body):
    out = b""
    while True:
        size_line, _, body = body.partition(b"\r\n")
        size = int(size_line, 16)
        if size == 0:
            return out
        out, body = out + body[:size], body[size + 2:]


# --- gateway ----------------------------------------------------------------

@pytest.mark.parametrize("target, kind, members", [
    (PACKAGE, "package", {"softwareCode", "versionCode", "downloadUrl", "size", "installationSize", "md5"}),
    (PACKAGE.replace("=2", "=1"), "package", {"downloadUrl"}),
    (CHANNEL, "channel", {"appId", "appName", "wrenlyOcpc", "welcomeUrl", "advertisingAccountName"}),
    ("/applicationService/channel/welcome?channel=a b&c", "channel", {"welcomeUrl"}),
    (DISPLAY, "display", {"ProductsShow"}),
])
def test_gateway_answers_each_request_and_logs_it(start, target, kind, members):
    gw = start(GATEWAY)
    status, headers, body = get(gw, target)
    assert status == 200
    assert int(headers["content-length"]) == len(body)
    doc = json.loads(body)
    assert doc["code"] == "server.success"
    assert members <= set(doc["data"])
    [entry] = gw.requests("gateway")
    assert (entry["method"], entry["path"], entry["host"], entry["kind"], entry["status"]) == \
        ("GET", target, gw.address, kind, 200)
    assert entry["headers"] == [["Host", gw.address], ["Connection", "close"]]
    assert entry["rejected"] is None


def test_gateway_answers_carry_the_settings_addresses(start):
    gw = start(GATEWAY)
    package = json.loads(get(gw, PACKAGE)[2])["data"]
    channel = json.loads(get(gw, CHANNEL)[2])["data"]
    display = json.loads(get(gw, DISPLAY)[2])["data"]
    assert package["downloadUrl"].startswith("http://127.0.0.7/software/")
    assert isinstance(package["size"], int) and isinstance(package["installationSize"], int)
    assert len(package["md5"]) == 32
    assert channel["welcomeUrl"].startswith("http://127.0.0.6/")
    assert channel["appId"] == "56426726" and channel["wrenlyOcpc"] is True
    assert display["ProductsShow"]["gif_url"].startswith(f"http://{gw.address}/static/")


@pytest.mark.parametrize("raw, status", [
    (f"GET {PACKAGE.replace('56426726', '1')} HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    (f"GET {PACKAGE.replace('&packageSystemSupport=2', '')} HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    (f"GET {PACKAGE.replace('=2', '=3')} HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    ("GET /applicationService/installer/getAppVersion?versionCode=1&appId=56426726&packageSystemSupport=1"
     " HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    (f"GET {PACKAGE.replace('1.2.3.4', '')} HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    ("GET /applicationService/channel/welcome?channel= HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    (f"GET {DISPLAY}&x=1 HTTP/1.1\r\nHost: h\r\n\r\n", 400),
    (f"GET {PACKAGE} HTTP/1.1\r\n\r\n", 400),
    (f"HEAD {PACKAGE} HTTP/1.1\r\nHost: h\r\n\r\n", 405),
    ("GET /applicationService/nothing HTTP/1.1\r\nHost: h\r\n\r\n", 404),
])
def test_gateway_turns_down_requests_off_the_rules(start, raw, status):
    gw = start(GATEWAY)
    assert exchange(gw, raw.encode())[0] == status
    [entry] = gw.requests("gateway")
    assert entry["status"] == status
    # Unreadable requests carry an error, readable ones off the rules a rejection.
    assert bool(entry.get("rejected") or entry.get("error")) == (status != 404)


def package_fault(fault, **rule):
    return {"rules": {"package": {"fault": fault, **rule}}}


@pytest.mark.parametrize("rule, check", [
    (package_fault("not_found"), lambda s, h, b: s == 404),
    (package_fault("status", status=503), lambda s, h, b: s == 503),
    (package_fault("status", status=302), lambda s, h, b: s == 302),
    (package_fault("empty"), lambda s, h, b: s == 200 and h["content-length"] == "0" and b == b""),
    (package_fault("body", body="<html>busy</html>"), lambda s, h, b: b == b"<html>busy</html>"),
    (package_fault("invalid_json"), lambda s, h, b: s == 200 and not parses(b)),
    (package_fault("wrong_code"), lambda s, h, b: json.loads(b)["code"] == "server.error"),
    (package_fault("wrong_code", code="server.busy"), lambda s, h, b: json.loads(b)["code"] == "server.busy"),
    (package_fault("missing_members"), lambda s, h, b: {"code", "data"}.isdisjoint(json.loads(b))),
    (package_fault("missing_members", members=["data.size", "data.downloadUrl"]),
     lambda s, h, b: {"size", "downloadUrl"}.isdisjoint(json.loads(b)["data"]) and "md5" in json.loads(b)["data"]),
    (package_fault("numbers_as_strings"),
     lambda s, h, b: json.loads(b)["data"]["size"] == "16203904" and json.loads(b)["data"]["installationSize"] == "48234496"),
    (package_fault("chunked"),
     lambda s, h, b: "content-length" not in h and h["transfer-encoding"] == "chunked" and parses(dechunk(b))),
    (package_fault("truncated"), lambda s, h, b: int(h["content-length"]) > len(b) > 0),
    (package_fault("close"), lambda s, h, b: s is None),
    ({"rules": {"package": {"set": {"data.size": "1024", "data.extra": None}}}},
     lambda s, h, b: json.loads(b)["data"]["size"] == "1024" and json.loads(b)["data"]["extra"] is None),
    ({"rules": {"package": {"answer": {"code": "server.success", "data": {"size": 0}}}}},
     lambda s, h, b: json.loads(b) == {"code": "server.success", "data": {"size": 0}}),
    ({"rules": {"any": {"fault": "not_found"}}}, lambda s, h, b: s == 404),
])
def test_gateway_scripted_faults(start, rule, check):
    gw = start(GATEWAY)
    gw.control("gateway", rule)
    status, headers, body = get(gw, PACKAGE)
    assert check(status, headers, body), (status, headers, body)
    # The other kinds keep their normal answers unless "any" says otherwise.
    if "any" not in rule["rules"]:
        assert json.loads(get(gw, CHANNEL)[2])["code"] == "server.success"


def parses(body):
    try:
        json.loads(body)
        return True
    except ValueError:
        return False


def test_gateway_reset_drops_the_connection(start):
    gw = start(GATEWAY)
    gw.control("gateway", package_fault("reset"))
    with pytest.raises(ConnectionResetError):
        get(gw, PACKAGE)
    [entry] = gw.requests("gateway")
    assert (entry["fault"], entry["status"]) == ("reset", None)


def test_gateway_fails_the_first_times_then_answers(start):
    gw = start(GATEWAY)
    gw.control("gateway", package_fault("not_found", times=2))
    assert [get(gw, PACKAGE)[0] for _ in range(3)] == [404, 404, 200]
    assert get(gw, CHANNEL)[0] == 200
    # A new control document starts counting again.
    gw.control("gateway", package_fault("status", status=500, times=1))
    assert [get(gw, PACKAGE)[0] for _ in range(2)] == [500, 200]
    assert [(e["count"], e["fault"]) for e in gw.requests("gateway") if e["kind"] == "package"] == \
        [(1, "not_found"), (2, "not_found"), (3, None), (1, "status"), (2, None)]


def test_gateway_stall_holds_the_request_until_the_service_stops(start):
    gw = start(GATEWAY)
    gw.control("gateway", {"rules": {"display": {"fault": "stall"}}})
    began = time.monotonic()
    with pytest.raises(socket.timeout):
        get(gw, DISPLAY, timeout=0.5)
    assert time.monotonic() - began >= 0.5
    held = socket.create_connection((gw.address, gw.port), timeout=5)
    held.sendall(f"GET {DISPLAY} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
    time.sleep(0.2)
    began = time.monotonic()
    assert gw.stop() == 0
    assert time.monotonic() - began < 3
    assert held.recv(10) == b""
    held.close()


@pytest.mark.parametrize("sent", [b"", b"GET /static/a.gif HTTP/1.1\r\nHo",
                                  b"POST /v1/install/wrenly HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\npart"],
                         ids=["nothing", "half_a_header", "half_a_body"])
def test_sigterm_while_a_request_is_still_coming(start, sent):
    svc = start(ATTRIBUTION)
    held = socket.create_connection((svc.address, svc.port), timeout=5)
    try:
        held.sendall(sent)
        time.sleep(0.2)
        began = time.monotonic()
        assert svc.stop() == 0
        assert time.monotonic() - began < 1.5
        assert held.recv(10) == b""
    finally:
        held.close()


def test_gateway_refuse_stops_listening_until_cleared(start):
    gw = start(GATEWAY)
    gw.control("gateway", {"refuse": True})
    assert wait_for(lambda: connect_error(gw) == errno.ECONNREFUSED)
    gw.control("gateway", {})
    assert wait_for(lambda: connect_error(gw) is None)
    assert get(gw, PACKAGE)[0] == 200


def connect_error(service):
    try:
        socket.create_connection((service.address, service.port), timeout=1).close()
        return None
    except OSError as e:
        return e.errno


def wait_for(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def test_gateway_instances_share_a_state_folder_with_rules_per_address(start, tmp_path):
    state = str(tmp_path / "shared")
    host = start(GATEWAY, state=state)
    fallback = start(GATEWAY, state=state)
    host.control("gateway", {"at": {host.address: {"rules": {"package": {"fault": "not_found"}}}}})
    assert get(host, PACKAGE)[0] == 404
    assert get(fallback, PACKAGE, host=fallback.address)[0] == 200
    assert [(e["server"], e["host"], e["status"]) for e in host.requests("gateway")] == \
        [(host.address, host.address, 404), (fallback.address, fallback.address, 200)]


def test_gateway_control_over_http(start):
    gw = start(GATEWAY)
    url = f"http://{gw.address}:{gw.port}/__control"
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    doc = {"rules": {"channel": {"fault": "wrong_code", "times": 1}}}
    answer = opener.open(urllib.request.Request(url, data=json.dumps(doc).encode(), method="POST"), timeout=5)
    assert json.loads(answer.read())["control"] == doc
    assert json.loads(get(gw, CHANNEL)[2])["code"] == "server.error"
    assert json.loads(opener.open(url, timeout=5).read())["counts"] == {"channel": 1}
    for bad in ({"rules": {"channel": {"fault": "explode"}}}, {"rules": {"pkg": {}}}, {"rules": {"package": {"tims": 1}}}, []):
        with pytest.raises(urllib.error.HTTPError) as failure:
            opener.open(urllib.request.Request(url, data=json.dumps(bad).encode(), method="POST"), timeout=5)
        assert failure.value.code == 400
    # Control requests stay out of the request log.
    assert [e["path"] for e in gw.requests("gateway")] == [CHANNEL]


def test_gateway_keeps_the_last_good_control_file(start):
    gw = start(GATEWAY)
    gw.control("gateway", package_fault("not_found"))
    assert get(gw, PACKAGE)[0] == 404
    # A control file that holds half a document. Put in place by a rename:
    # truncating it in place would show the service an empty file (no rules)
    # for a moment, which it may rightly take.
    path = os.path.join(gw.state, "gateway-control.json")
    with open(path + ".tmp", "w") as f:
        f.write('{"rules": {"package": {"fault": "not_fo')
    os.replace(path + ".tmp", path)
    assert get(gw, PACKAGE)[0] == 404


def test_gateway_serves_static_files(start):
    gw = start(GATEWAY)
    os.makedirs(os.path.join(gw.state, "static"))
    gif = b"GIF89a" + bytes(range(256))
    with open(os.path.join(gw.state, "static", "install_banner.gif"), "wb") as f:
        f.write(gif)
    status, headers, body = get(gw, "/static/install_banner.gif")
    assert (status, headers["content-type"], body) == (200, "image/gif", gif)
    assert get(gw, "/static/missing.gif")[0] == 404
    assert get(gw, "/static/..%2Fgateway-control.json")[0] == 404
    gw.control("gateway", {"rules": {"static": {"fault": "truncated"}}})
    status, headers, body = get(gw, "/static/install_banner.gif")
    assert body == gif[:len(gif) // 2] and headers["content-length"] == str(len(gif))


@pytest.mark.parametrize("raw, status", [
    (b"\x00\xff\x10garbage\r\n\r\n", 400),
    (b"GET\r\n\r\n", 400),
    (b"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505),
    (b"GET / HTTP/1.1\r\nHost x\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", 413),
    (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400),
    (b"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501),
    (b"POST / HTTP/1.1\r\nHost: x\r\n\r\n", 411),
    (b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * 70000 + b"\r\n\r\n", 431),
    (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", None),
    (b"GET / HTT", None),
    (b"", None),
])
def test_gateway_survives_malformed_requests(start, raw, status):
    gw = start(GATEWAY)
    with socket.create_connection((gw.address, gw.port), timeout=5) as s:
        s.sendall(raw)
        s.shutdown(socket.SHUT_WR)
        data = b""
        try:
            while chunk := s.recv(65536):
                data += chunk
        except ConnectionResetError:
            pass
    assert (int(data[9:12]) if data else None) == status
    assert wait_for(lambda: len(gw.log("gateway")) == 1)
    assert gw.log("gateway")[0]["error"]
    assert get(gw, PACKAGE)[0] == 200


@pytest.mark.parametrize("address, settings", [
    ("10.1.2.3", {}),
    ("0.0.0.0", {}),
    (None, {"gateway_host": "gateway.example"}),
    (None, {"gateway_host": "192.168.1.1"}),
])
def test_services_listen_on_loopback_only(tmp_path, address, settings):
    path = tmp_path / "settings.json"
    path.write_text(json.dumps({"gateway_host": "127.0.0.2", **settings}))
    args = [sys.executable, GATEWAY, str(path), "--state", str(tmp_path), "--port", str(PORT or 8080)]
    if address:
        args += ["--address", address]
    done = subprocess.run(args, capture_output=True, text=True, timeout=10)
    assert done.returncode != 0 and done.stdout == ""
    assert "loopback" in done.stderr or "not an IPv4 address" in done.stderr


# --- attribution ------------------------------------------------------------

REPORT_FIELDS = [
    ("app_id", b"56426726"), ("app_version", b"1.2.3.4"), ("cam", b"0cc175b9c0f1b6a831c399e269772661"),
    ("mid", b"92eb5ffee6ae2fec3ad71c777531578f"), ("product_name", "数据恢复".encode()),
    ("uid", b"u-0001"), ("url_channel", b"12345678"),
]


def test_attribution_records_the_form_in_order(start):
    svc = start(ATTRIBUTION)
    body = form_body(REPORT_FIELDS)
    status, headers, answer = post_form(svc, body)
    assert status == 200
    assert json.loads(answer)["code"] == "server.success" and "data" in json.loads(answer)
    [entry] = svc.requests("attribution")
    assert [(f["name"], f["value"].encode()) for f in entry["fields"]] == REPORT_FIELDS
    assert base64.b64decode(entry["body_b64"]) == body
    assert entry["content_length"] == len(body)
    assert entry["boundary"] == BOUNDARY[2:]
    assert entry["multipart_problems"] == []
    assert (entry["method"], entry["path"], entry["host"], entry["kind"]) == ("POST", REPORT, svc.address, "report")


@pytest.mark.parametrize("body, path, content_type, status", [
    (form_body(REPORT_FIELDS)[:-30], REPORT, None, 400),
    (form_body(REPORT_FIELDS), REPORT, "multipart/form-data", 400),
    (form_body(REPORT_FIELDS), REPORT, "application/x-www-form-urlencoded", 400),
    (b"app_id=1", REPORT, None, 400),
    ((BOUNDARY + "\r\nContent-Type: text/plain\r\n\r\nx\r\n" + BOUNDARY + "--\r\n").encode(), REPORT, None, 400),
    (form_body(REPORT_FIELDS), "/v1/install/other", None, 404),
])
def test_attribution_turns_down_broken_forms(start, body, path, content_type, status):
    svc = start(ATTRIBUTION)
    assert post_form(svc, body, path=path, content_type=content_type)[0] == status
    [entry] = svc.requests("attribution")
    assert entry["status"] == status
    assert base64.b64decode(entry["body_b64"]) == body


def test_attribution_notes_departures_from_the_usual_form(start):
    svc = start(ATTRIBUTION)
    body = b"preamble\r\n" + form_body(REPORT_FIELDS[:1]) + b"junk"
    assert post_form(svc, body)[0] == 200
    [entry] = svc.requests("attribution")
    assert [f["name"] for f in entry["fields"]] == ["app_id"]
    assert len(entry["multipart_problems"]) == 2


def test_attribution_other_methods(start):
    svc = start(ATTRIBUTION)
    assert get(svc, REPORT)[0] == 405


@pytest.mark.parametrize("rule, statuses", [
    ({"fault": "empty", "times": 2}, [(200, b""), (200, b""), (200, None)]),
    ({"fault": "invalid_json"}, [(200, "invalid")]),
    ({"fault": "status", "status": 500, "times": 1}, [(500, None), (200, None)]),
])
def test_attribution_scripted_faults(start, rule, statuses):
    svc = start(ATTRIBUTION)
    svc.control("attribution", {"rules": {"report": rule}})
    for want_status, want_body in statuses:
        status, _, body = post_form(svc, form_body(REPORT_FIELDS))
        assert status == want_status
        if want_body == "invalid":
            assert not parses(body)
        elif want_body is not None:
            assert body == want_body
        elif status == 200:
            assert json.loads(body)["code"] == "server.success"
    assert len(svc.requests("attribution")) == len(statuses)


def test_attribution_stall_and_refuse(start):
    svc = start(ATTRIBUTION)
    svc.control("attribution", {"rules": {"report": {"fault": "stall"}}})
    with pytest.raises(socket.timeout):
        post_form(svc, form_body(REPORT_FIELDS), timeout=0.5)
    svc.control("attribution", {"refuse": True})
    assert wait_for(lambda: connect_error(svc) == errno.ECONNREFUSED)
