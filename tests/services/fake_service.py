"""What the stand-in services share: one HTTP/1.1 server on a loopback
address, its command line, request reading, control file, request log and
stop, and the scripted JSON answers of the gateway and attribution services.

Each service script is a thin user of this module:

  gateway.py, attribution.py  a route function (request -> Route) handed to
                              run(); the JSON faults and the control file
                              below script its answers
  download_server.py          a FakeService whose respond() sends files, and
                              a Control whose check() takes its own rules
  analytics_collector.py      a route without state folder: no control file,
                              no request log

A FakeService answers one request per connection, each on its own thread,
and stops within about a second of SIGTERM or SIGINT (serve_until_signalled),
also while connections are held. README.md beside this file describes the
control documents and the log lines.
"""
import argparse
import base64
import copy
import email.utils
import http
import ipaddress
import json
import os
import select
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
from urllib.parse import urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

MAX_HEAD_BYTES = 64 * 1024
MAX_BODY_BYTES = 1 << 20
READ_SECONDS = 10.0          # a whole request must arrive within this
LINGER_SECONDS = 2.0         # after answering, wait this long for the peer to close
MAX_CONNECTIONS = 64
MAX_WAIT_MS = 600000         # bound of delay_ms and hold_ms
DEFAULT_HOLD_MS = 60000
TICK_SECONDS = 0.05

FAULTS = {
    "none", "status", "not_found", "reset", "close", "stall", "empty", "body",
    "invalid_json", "wrong_code", "missing_members", "numbers_as_strings",
    "chunked", "truncated",
}
RULE_KEYS = {
    "fault", "times", "status", "code", "members", "body", "body_b64",
    "content_type", "answer", "set", "delay_ms", "hold_ms",
}
JSON_TYPE = "application/json;charset=UTF-8"
TEXT_TYPE = "text/plain;charset=UTF-8"


def warn(text):
    print(f"{os.path.basename(sys.argv[0])}: {text}", file=sys.stderr, flush=True)


def loopback_address(text):
    """TEXT when it is a dotted IPv4 address in 127.0.0.0/8, else ValueError."""
    try:
        address = ipaddress.IPv4Address(text)
    except ValueError:
        raise ValueError(f"{text!r} is not an IPv4 address") from None
    if address not in ipaddress.IPv4Network("127.0.0.0/8"):
        raise ValueError(f"refusing to listen on {text}: loopback addresses only")
    return str(address)


def load_settings(path):
    with open(path, encoding="utf-8") as f:
        settings = json.load(f)
    if not isinstance(settings, dict):
        raise ValueError(f"{path} does not hold a JSON object")
    return settings


def placeholder_values(settings):
    """Values for {{name}} in the fixtures: every text setting, plus the
    scheme and host of the default download address as download_origin."""
    values = {k: v for k, v in settings.items() if isinstance(v, str)}
    parts = urlsplit(settings.get("default_download_url", ""))
    if parts.scheme and parts.netloc:
        values["download_origin"] = f"{parts.scheme}://{parts.netloc}"
    return values


def fill_placeholders(node, values):
    if isinstance(node, str):
        out, rest = "", node
        while "{{" in rest:
            before, _, after = rest.partition("{{")
            name, closed, tail = after.partition("}}")
            if not closed or name not in values:
                raise ValueError(f"unknown placeholder {{{{{name}}}}}")
            out, rest = out + before + values[name], tail
        return out + rest
    if isinstance(node, list):
        return [fill_placeholders(item, values) for item in node]
    if isinstance(node, dict):
        return {key: fill_placeholders(item, values) for key, item in node.items()}
    return node


def load_fixture(name, values):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return fill_placeholders(json.load(f), values)


def dumps(doc):
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


# --- answer documents -------------------------------------------------------

def _split_path(path):
    parts = path.split(".") if isinstance(path, str) and path else []
    if not parts or any(not p for p in parts):
        raise ValueError(f"bad member path {path!r}")
    return parts


def set_member(doc, path, value):
    parts = _split_path(path)
    node = doc
    for part in parts[:-1]:
        if not isinstance(node.get(part), dict):
            node[part] = {}
        node = node[part]
    node[parts[-1]] = copy.deepcopy(value)


def remove_member(doc, path):
    parts = _split_path(path)
    node = doc
    for part in parts[:-1]:
        node = node.get(part) if isinstance(node, dict) else None
        if not isinstance(node, dict):
            return
    if isinstance(node, dict):
        node.pop(parts[-1], None)


def numbers_as_strings(node):
    if isinstance(node, bool) or node is None:
        return node
    if isinstance(node, (int, float)):
        return str(node)
    if isinstance(node, list):
        return [numbers_as_strings(item) for item in node]
    if isinstance(node, dict):
        return {key: numbers_as_strings(item) for key, item in node.items()}
    return node


def error_document(code, message):
    return {"code": code, "message": message, "data": None}


# --- control ----------------------------------------------------------------

def check_control(doc, check_entry, at=True):
    """Raises ValueError naming the first thing wrong with control document
    DOC: "refuse", "rules" and (with AT) "at"; CHECK_ENTRY(key, rule, where)
    checks one member of "rules"."""
    if not isinstance(doc, dict):
        raise ValueError("the control document must be a JSON object")
    unknown = set(doc) - {"refuse", "rules"} - ({"at"} if at else set())
    if unknown:
        raise ValueError(f"unknown control keys {sorted(unknown)}")
    scopes = [("", doc)]
    scoped_docs = doc.get("at", {})
    if not isinstance(scoped_docs, dict):
        raise ValueError('"at" must map addresses to control documents')
    for address, scoped in scoped_docs.items():
        if not isinstance(scoped, dict) or set(scoped) - {"refuse", "rules"}:
            raise ValueError(f'"at" entry {address!r} may hold only "refuse" and "rules"')
        scopes.append((f"at {address}: ", scoped))
    for where, scope in scopes:
        if not isinstance(scope.get("refuse", False), bool):
            raise ValueError(f'{where}"refuse" must be true or false')
        rules = scope.get("rules", {})
        if not isinstance(rules, dict):
            raise ValueError(f'{where}"rules" must map keys to rules')
        for key, rule in rules.items():
            check_entry(key, rule, where)


def check_whole(rule, key, low, high, where):
    value = rule.get(key)
    if value is not None and (isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high):
        raise ValueError(f"{where}{key!r} must be a whole number from {low} to {high}")


def check_base64(rule, key, where):
    if key in rule:
        try:
            base64.b64decode(rule[key], validate=True)
        except (ValueError, TypeError):
            raise ValueError(f"{where}{key!r} must be Base64") from None


def check_rule_frame(rule, where, keys, faults):
    """What every service's rule must be: a JSON object of KEYS with a fault
    from FAULTS, and times, delay_ms, hold_ms and status in their bounds."""
    if not isinstance(rule, dict):
        raise ValueError(f"{where}a rule must be a JSON object")
    unknown = set(rule) - keys
    if unknown:
        raise ValueError(f"{where}unknown rule keys {sorted(unknown)}")
    if rule.get("fault", "none") not in faults:
        raise ValueError(f"{where}unknown fault {rule.get('fault')!r} (known: {sorted(faults)})")
    check_whole(rule, "times", 0, 1 << 31, where)
    check_whole(rule, "delay_ms", 0, MAX_WAIT_MS, where)
    check_whole(rule, "hold_ms", 0, MAX_WAIT_MS, where)
    check_whole(rule, "status", 100, 999, where)


def check_rule(rule, where):
    """A rule of the JSON services (the faults above)."""
    check_rule_frame(rule, where, RULE_KEYS, FAULTS)
    for key in ("code", "body", "content_type"):
        if key in rule and not isinstance(rule[key], str):
            raise ValueError(f"{where}{key!r} must be a text")
    check_base64(rule, "body_b64", where)
    members = rule.get("members", [])
    if not isinstance(members, list):
        raise ValueError(f"{where}'members' must be a list of member paths")
    for path in members:
        _split_path(path)
    sets = rule.get("set", {})
    if not isinstance(sets, dict):
        raise ValueError(f"{where}'set' must map member paths to values")
    for path in sets:
        _split_path(path)


class Control:
    """The scripted behaviour: a JSON file in the state folder, read again
    whenever it changes. A change also restarts the per-kind request counts.
    check() says which documents the service takes: those of the JSON
    services here; a service with rules of its own overrides it."""

    def __init__(self, path, address, kinds=()):
        self.path = path
        self.address = address
        self.kinds = set(kinds) | {"any"}
        self.lock = threading.Lock()
        self.text = None
        self.raw = {}
        self.refusing = False
        self.rules = {}
        self.counts = {}

    def check(self, doc):
        """Raises ValueError naming the first thing wrong with DOC."""

        def check_entry(kind, rule, where):
            if kind not in self.kinds:
                raise ValueError(f"{where}unknown request kind {kind!r} (known: {sorted(self.kinds)})")
            check_rule(rule, f"{where}{kind}: ")

        check_control(doc, check_entry)

    def _refresh(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                text = f.read(MAX_BODY_BYTES + 1)
        except FileNotFoundError:
            text = ""
        except (OSError, UnicodeDecodeError) as e:
            warn(f"cannot read {self.path}: {e}")
            return
        if text == self.text:
            return
        try:
            doc = json.loads(text) if text.strip() else {}
            self.check(doc)
        except ValueError as e:
            # Keep the last good control; the text is not taken, so a fixed file is read again.
            warn(f"ignoring {self.path}: {e}")
            return
        scoped = doc.get("at", {}).get(self.address, {})
        self.text, self.raw = text, doc
        self.refusing = scoped.get("refuse", doc.get("refuse", False))
        self.rules = dict(doc.get("rules", {}))
        self.rules.update(scoped.get("rules", {}))
        self.counts = {}

    def refuse(self):
        with self.lock:
            self._refresh()
            return self.refusing

    def take(self, kind):
        """The rule for one request of KIND (a request kind, or whatever the
        rules are keyed by) and its number (1 for the first since the control
        last changed)."""
        with self.lock:
            self._refresh()
            self.counts[kind] = self.counts.get(kind, 0) + 1
            rule = self.rules.get(kind, self.rules.get("any", {}))
            return copy.deepcopy(rule), self.counts[kind]

    def replace(self, doc):
        self.check(doc)
        folder = os.path.dirname(self.path)
        fd, temporary = tempfile.mkstemp(dir=folder, prefix=".control-")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False, indent=1)
        os.replace(temporary, self.path)
        with self.lock:
            self._refresh()

    def snapshot(self):
        with self.lock:
            self._refresh()
            return {"control": self.raw, "counts": dict(self.counts)}


# --- requests and answers ---------------------------------------------------

class BadRequest(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class Request:
    def __init__(self):
        self.method = ""
        self.target = ""
        self.version = ""
        self.headers = []          # [name, value] in order, as sent
        self.head = b""
        self.body = b""
        self.content_length = None
        self.extra_bytes = 0

    def header(self, name):
        """The first value of header NAME (any case), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def path(self):
        return self.target.partition("?")[0]

    @property
    def query(self):
        return self.target.partition("?")[2]


def _recv_until(conn, deadline, buffer, done, stopping):
    while not done(buffer):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise BadRequest(408, "the request did not arrive in time")
        if stopping is not None and stopping.is_set():
            raise BadRequest(None, "the service stopped before the request was complete")
        # In short slices when the service may stop, so a silent peer never holds it up.
        conn.settimeout(remaining if stopping is None else min(remaining, TICK_SECONDS * 2))
        try:
            chunk = conn.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            return False
        buffer += chunk
    return True


def read_request(conn, request, stopping=None, max_body=MAX_BODY_BYTES):
    """Fills REQUEST from CONN; raises BadRequest (status None: nothing came,
    or the event STOPPING was set while waiting for the rest)."""
    deadline = time.monotonic() + READ_SECONDS
    buffer = bytearray()
    complete = _recv_until(conn, deadline, buffer,
                           lambda b: b"\r\n\r\n" in b or len(b) > MAX_HEAD_BYTES, stopping)
    end = buffer.find(b"\r\n\r\n")
    if end < 0 or end > MAX_HEAD_BYTES:
        request.head = bytes(buffer[:MAX_HEAD_BYTES])
        if not buffer:
            raise BadRequest(None, "closed before a request")
        if len(buffer) > MAX_HEAD_BYTES:
            raise BadRequest(431, "request header over 64 KiB")
        raise BadRequest(None if not complete else 400, "closed inside the request header")
    request.head = bytes(buffer[:end + 4])
    lines = request.head[:end].decode("latin-1").split("\r\n")
    first = lines[0]
    if first.count(" ") < 2:
        raise BadRequest(400, "malformed request line")
    # The target may hold blanks (the installer does not escape values).
    request.method, rest = first.split(" ", 1)
    request.target, request.version = rest.rsplit(" ", 1)
    if not (request.method.isascii() and request.method.isalpha() and request.method.isupper()):
        raise BadRequest(400, "malformed method")
    if not request.target.startswith("/"):
        raise BadRequest(400, "the target is not a path")
    if request.version not in ("HTTP/1.0", "HTTP/1.1"):
        raise BadRequest(505, "unsupported protocol version")
    for line in lines[1:]:
        name, colon, value = line.partition(":")
        if not colon or not name or name != name.strip() or " " in name:
            raise BadRequest(400, f"malformed header line {line[:80]!r}")
        request.headers.append([name, value.strip(" \t")])
    if request.version == "HTTP/1.1" and request.header("Host") is None:
        raise BadRequest(400, "no Host header")
    if request.header("Transfer-Encoding") is not None:
        raise BadRequest(501, "request bodies must come with a Content-Length")
    lengths = {value for key, value in request.headers if key.lower() == "content-length"}
    if len(lengths) > 1:
        raise BadRequest(400, "conflicting Content-Length headers")
    if lengths:
        text = lengths.pop()
        if not text.isdigit() or not text.isascii():
            raise BadRequest(400, "malformed Content-Length")
        request.content_length = int(text)
        if request.content_length > max_body:
            raise BadRequest(413, f"request body over {max_body >> 20} MiB")
    elif request.method == "POST":
        raise BadRequest(411, "a POST without Content-Length")
    wanted = request.content_length or 0
    body = buffer[end + 4:]
    if not _recv_until(conn, deadline, body, lambda b: len(b) >= wanted, stopping):
        request.body = bytes(body)
        raise BadRequest(None, "closed inside the request body")
    request.body = bytes(body[:wanted])
    request.extra_bytes = len(body) - wanted


class Route:
    """What the service makes of a request before any fault: its kind, the
    answer (a JSON document in doc, or bytes in data), and with final set an
    answer that no rule changes (a request off the rules)."""

    def __init__(self, kind, status=200, doc=None, data=None, content_type=JSON_TYPE,
                 final=False, rejected=None, headers=(), log=None):
        self.kind = kind
        self.status = status
        self.doc = doc
        self.data = data
        self.content_type = content_type
        self.final = final
        self.rejected = rejected
        self.headers = list(headers)
        self.log = log or {}


def rejection(kind, status, reason, headers=()):
    code = "server.paramError" if status == 400 else "server.error"
    return Route(kind, status=status, doc=error_document(code, reason), final=True,
                 rejected=reason, headers=headers)


class Answer:
    def __init__(self, action="answer", status=200, body=b"", content_type=JSON_TYPE,
                 form="fixed", headers=(), delay_ms=0, hold_ms=DEFAULT_HOLD_MS):
        self.action = action        # answer, reset, close, stall
        self.status = status
        self.body = body
        self.content_type = content_type
        self.form = form            # fixed, chunked, truncated
        self.headers = list(headers)
        self.delay_ms = delay_ms
        self.hold_ms = hold_ms


def rule_body(rule):
    if "body_b64" in rule:
        return base64.b64decode(rule["body_b64"])
    return rule.get("body", "").encode("utf-8")


def reason_phrase(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Unknown"


def build_answer(route, rule, number, target):
    """The answer to the NUMBERth request of a kind under RULE, and the fault
    applied. A rule's answer and set always apply; its fault and delay only to
    the first 'times' requests (to all when times is absent)."""
    doc = route.doc
    if not route.final and doc is not None:
        doc = copy.deepcopy(rule["answer"]) if "answer" in rule else copy.deepcopy(doc)
        for path, value in rule.get("set", {}).items():
            if isinstance(doc, dict):
                set_member(doc, path, value)
    data = dumps(doc) if doc is not None else (route.data or b"")
    answer = Answer(status=route.status, body=data, content_type=route.content_type,
                    headers=route.headers)
    times = rule.get("times")
    if route.final or (times is not None and number > times):
        return answer, None
    fault = rule.get("fault", "none")
    answer.delay_ms = rule.get("delay_ms", 0)
    answer.hold_ms = rule.get("hold_ms", DEFAULT_HOLD_MS)
    own_body = "body" in rule or "body_b64" in rule

    if fault in ("reset", "close", "stall"):
        answer.action = fault
    elif fault in ("status", "not_found"):
        answer.status = rule.get("status", 404) if fault == "status" else 404
        answer.headers = []
        answer.body = rule_body(rule) if own_body else dumps(
            {"timestamp": int(time.time() * 1000), "status": answer.status,
             "error": reason_phrase(answer.status), "path": target.partition("?")[0]})
    elif fault == "empty":
        answer.status, answer.body = 200, b""
    elif fault == "body":
        answer.status, answer.body = 200, rule_body(rule)
    elif fault == "invalid_json":
        answer.status = 200
        answer.body = rule_body(rule) if own_body else data[:max(1, len(data) // 2)]
    elif fault in ("wrong_code", "missing_members", "numbers_as_strings") and isinstance(doc, dict):
        if fault == "wrong_code":
            doc["code"] = rule.get("code", "server.error")
            doc["message"] = "error"
        elif fault == "missing_members":
            for path in rule.get("members", ["code", "data"]):
                remove_member(doc, path)
        else:
            doc = numbers_as_strings(doc)
        answer.body = dumps(doc)
    elif fault in ("chunked", "truncated"):
        answer.form = fault
    if "content_type" in rule:
        answer.content_type = rule["content_type"]
    return answer, (None if fault == "none" else fault)


def response_head(answer, length):
    lines = [f"HTTP/1.1 {answer.status} {reason_phrase(answer.status)}",
             f"Date: {email.utils.formatdate(usegmt=True)}",
             f"Content-Type: {answer.content_type}"]
    if answer.form == "chunked":
        lines.append("Transfer-Encoding: chunked")
    else:
        lines.append(f"Content-Length: {length}")
    lines += [f"{name}: {value}" for name, value in answer.headers]
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def response_bytes(answer):
    body = answer.body
    if answer.form == "chunked":
        chunks = b""
        step = max(1, (len(body) + 2) // 3)
        for start in range(0, len(body), step):
            piece = body[start:start + step]
            chunks += b"%x\r\n" % len(piece) + piece + b"\r\n"
        return response_head(answer, 0) + chunks + b"0\r\n\r\n"
    if answer.form == "truncated":
        return response_head(answer, len(body)) + body[:len(body) // 2]
    return response_head(answer, len(body)) + body


def text_of(data):
    return data.decode("utf-8", errors="replace")


# --- the server -------------------------------------------------------------

class FakeService:
    """One HTTP/1.1 server on a loopback address: one request per connection,
    each on its own thread, answered by respond(), which hands it to
    ROUTE(request) and the control file. With a STATE_DIR the service keeps
    its control file (NAME-control.json, read by an instance of control_class
    that knows the request KINDS) and its request log (NAME.jsonl) there;
    without one it has neither."""

    control_class = Control

    def __init__(self, name, address, port, state_dir=None, route=None, kinds=(), max_body=MAX_BODY_BYTES):
        self.name = name
        self.address = address
        self.port = port
        self.state_dir = state_dir
        self.route = route
        self.max_body = max_body
        if state_dir is None:
            self.control = None
            self.log_path = None
        else:
            self.control = self.control_class(os.path.join(state_dir, f"{name}-control.json"), address, kinds)
            self.log_path = os.path.join(state_dir, f"{name}.jsonl")
        self.log_lock = threading.Lock()
        # Set by serve() once a stop was asked for; the connection threads wait on it.
        self.stop = threading.Event()
        # What a signal handler may touch: a plain flag and a pipe that wakes
        # serve(). Event.set() takes a lock that the main thread may be holding
        # inside Event.wait() when the signal arrives, and would never return.
        self._stop_requested = False
        self._wake_read, self._wake_write = os.pipe()
        os.set_blocking(self._wake_read, False)
        os.set_blocking(self._wake_write, False)
        self.listener = None
        self.threads = set()
        self.threads_lock = threading.Lock()

    def log(self, entry):
        """Appends ENTRY to the request log, as one write, so instances sharing
        the state folder do not mix their lines."""
        if self.log_path is None:
            return
        entry = {"service": self.name, "server": self.address, "port": self.port,
                 "time": round(time.time(), 6), **entry}
        line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
        with self.log_lock:
            fd = os.open(self.log_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
            try:
                os.write(fd, line)
            finally:
                os.close(fd)

    def _log_bad_request(self, peer, request, e):
        """One log line for a request that could not be read (or a bare connection)."""
        entry = {"event": "connection" if not request.method else "request", "peer": peer,
                 "error": e.reason}
        if request.head:
            entry["head"] = request.head.decode("latin-1")
        if request.method:
            entry.update(self.request_fields(request))
        if e.status is not None:
            entry["status"] = e.status
        self.log(entry)

    def _listen(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((self.address, self.port))
            listener.listen(64)
        except OSError:
            listener.close()
            raise
        self.listener = listener

    def _stop_listening(self):
        if self.listener is not None:
            self.listener.close()
            self.listener = None

    def request_stop(self):
        """Asks serve() to end; safe in a signal handler (takes no lock)."""
        self._stop_requested = True
        try:
            os.write(self._wake_write, b"x")
        except OSError:  # full (a wake is pending anyway), or serve() has ended
            pass

    def serve(self):
        try:
            self._serve()
        finally:
            # Handlers run on this thread: one that comes after this sees -1.
            write, self._wake_write = self._wake_write, -1
            os.close(write)
            os.close(self._wake_read)

    def _serve(self):
        self._listen()
        print("ready", flush=True)
        warned = False
        while not self._stop_requested:
            refusing = self.control is not None and self.control.refuse()
            if refusing and self.listener is not None:
                self._stop_listening()
            elif not refusing and self.listener is None:
                try:
                    self._listen()
                    warned = False
                except OSError as e:
                    if not warned:
                        warn(f"cannot listen again on {self.address}:{self.port}: {e} (retrying)")
                    warned = True
            waiting = [self._wake_read] + ([self.listener] if self.listener is not None else [])
            try:
                readable, _, _ = select.select(waiting, [], [], TICK_SECONDS)
                if self.listener is None or self.listener not in readable:
                    continue
                conn, peer = self.listener.accept()
            except OSError:
                continue
            self._start_connection(conn, peer)
        self.stop.set()
        self._stop_listening()
        deadline = time.monotonic() + 3
        with self.threads_lock:
            threads = list(self.threads)
        for thread in threads:
            thread.join(max(0, deadline - time.monotonic()))

    def _start_connection(self, conn, peer):
        with self.threads_lock:
            if len(self.threads) >= MAX_CONNECTIONS:
                conn.close()
                busy = True
            else:
                busy = False
                thread = threading.Thread(target=self._connection, args=(conn, peer), daemon=True)
                self.threads.add(thread)
        if busy:
            self.log({"event": "connection", "peer": f"{peer[0]}:{peer[1]}", "error": "too many connections"})
            return
        thread.start()

    def _connection(self, conn, peer):
        try:
            self._serve_one(conn, f"{peer[0]}:{peer[1]}")
        except Exception as e:  # a broken peer must never end the service
            warn(f"connection from {peer[0]}:{peer[1]}: {type(e).__name__}: {e}")
        finally:
            try:
                conn.close()
            except OSError:
                pass
            with self.threads_lock:
                self.threads.discard(threading.current_thread())

    def _serve_one(self, conn, peer):
        request = Request()
        try:
            read_request(conn, request, self.stop, self.max_body)
        except BadRequest as e:
            self._log_bad_request(peer, request, e)
            if e.status is not None:
                self._deliver(conn, self.bad_request_answer(e))
            return
        except OSError as e:
            self.log({"event": "connection", "peer": peer, "error": f"receive failed: {e}"})
            return
        if request.path == "/__control" and self.control is not None:
            self._deliver(conn, self._control_answer(request))
            return
        self.respond(conn, request, peer)

    def bad_request_answer(self, e):
        """The answer to a request that could not be read (BadRequest E)."""
        return Answer(status=e.status, body=dumps(error_document("server.badRequest", e.reason)))

    def respond(self, conn, request, peer):
        """Answers a request that was read whole (and is not for /__control):
        ROUTE's answer under the control's rule for its kind, logged, then sent."""
        try:
            route = self.route(request)
            no_rule = route.final or self.control is None
            rule, number = ({}, 0) if no_rule else self.control.take(route.kind)
            answer, fault = build_answer(route, rule, number, request.target)
        except Exception as e:  # a fault of this service: say so rather than go quiet
            warn(f"{request.method} {request.target[:200]}: {type(e).__name__}: {e}")
            self.log({"event": "request", "peer": peer, **self.request_fields(request),
                      "error": f"internal: {type(e).__name__}: {e}", "status": 500})
            self._deliver(conn, Answer(status=500, body=dumps(error_document("server.error", "internal error"))))
            return
        entry = {"event": "request", "peer": peer, **self.request_fields(request),
                 "kind": route.kind, "count": number, "fault": fault,
                 "status": answer.status if answer.action == "answer" else None,
                 "rejected": route.rejected, **route.log}
        self.log(entry)
        self._deliver(conn, answer)

    @staticmethod
    def request_fields(request):
        """The log members that describe REQUEST as it came."""
        fields = {"method": request.method, "path": request.target, "version": request.version,
                  "headers": request.headers, "host": request.header("Host"),
                  "head": request.head.decode("latin-1"),
                  "content_length": request.content_length,
                  "body_b64": base64.b64encode(request.body).decode("ascii"),
                  "body": text_of(request.body)}
        if request.extra_bytes:
            fields["extra_bytes"] = request.extra_bytes
        return fields

    def _control_answer(self, request):
        if request.method == "GET":
            return Answer(body=dumps(self.control.snapshot()))
        if request.method != "POST":
            return Answer(status=405, body=b"", headers=[("Allow", "GET, POST")])
        try:
            self.control.replace(json.loads(request.body.decode("utf-8")))
        except (ValueError, UnicodeDecodeError) as e:
            return Answer(status=400, body=dumps({"error": str(e)}))
        except OSError as e:
            return Answer(status=500, body=dumps({"error": str(e)}))
        return Answer(body=dumps(self.control.snapshot()))

    def wait(self, milliseconds):
        """Sleeps up to MILLISECONDS (at most MAX_WAIT_MS), less when the service stops."""
        self.stop.wait(min(milliseconds, MAX_WAIT_MS) / 1000.0)

    def _deliver(self, conn, answer):
        if answer.delay_ms:
            self.wait(answer.delay_ms)
        if self.stop.is_set() and answer.action == "stall":
            return
        if answer.action == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
        if answer.action == "close":
            close_connection(conn)
            return
        if answer.action == "stall":
            self.hold(conn, answer.hold_ms)
            return
        conn.settimeout(READ_SECONDS)
        try:
            conn.sendall(response_bytes(answer))
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            return
        # Let the peer close first, so unread bytes of ours never turn into a reset.
        self.drain(conn, LINGER_SECONDS)

    def hold(self, conn, milliseconds):
        """Keeps CONN open without answering (see drain), up to MILLISECONDS."""
        self.drain(conn, min(milliseconds, MAX_WAIT_MS) / 1000.0)

    def drain(self, conn, seconds):
        """Reads and drops until the peer closes, SECONDS pass or the service stops."""
        deadline = time.monotonic() + seconds
        while not self.stop.is_set():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return
            try:
                readable, _, _ = select.select([conn], [], [], min(TICK_SECONDS * 2, remaining))
                if readable and not conn.recv(65536):
                    return
            except OSError:
                return


def close_connection(conn):
    """Ends CONN with a FIN in both directions (no answer, no reset)."""
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


# --- command line -----------------------------------------------------------

def run(name, description, argv, default_target, make_service, add_arguments=None, state=True):
    """The command line the services share: SETTINGS_JSON, then what
    ADD_ARGUMENTS(parser) adds, then --address, --port and (with STATE)
    --state. Parses ARGV, loads the settings and serves until SIGTERM or
    SIGINT; the process's exit code (2: bad command line or settings, 1:
    cannot listen).

    DEFAULT_TARGET(settings) gives the address and port to listen on without
    --address and --port. MAKE_SERVICE(args, settings, address, port,
    state_dir) gives the FakeService (state_dir: --state, or a fresh
    temporary folder ferncrest-NAME-... named on standard error; None
    without STATE)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("settings", metavar="SETTINGS_JSON")
    if add_arguments is not None:
        add_arguments(parser)
    parser.add_argument("--address", help="loopback address to listen on (default: from the settings)")
    parser.add_argument("--port", type=int, help="port (default: from the settings, else 80)")
    if state:
        parser.add_argument("--state", metavar="DIR", help="control file and request log folder")
    args = parser.parse_args(argv)
    state_dir = None
    try:
        settings = load_settings(args.settings)
        host, port = default_target(settings)
        address = loopback_address(args.address or host)
        port = args.port if args.port is not None else port
        if not 0 < port < 65536:
            raise ValueError(f"bad port {port}")
        if state:
            state_dir = args.state or tempfile.mkdtemp(prefix=f"ferncrest-{name}-")
            os.makedirs(state_dir, exist_ok=True)
        service = make_service(args, settings, address, port, state_dir)
    except (OSError, ValueError) as e:
        warn(str(e))
        return 2
    if state and not args.state:
        warn(f"state folder {state_dir}")
    return serve_until_signalled(service)


def setting_address(name, port=80):
    """A DEFAULT_TARGET for run(): the setting NAME as the address, and PORT."""
    return lambda settings: (settings.get(name, ""), port)


def serve_until_signalled(service):
    """Serves until SIGTERM or SIGINT; the process's exit code (1: cannot listen)."""

    def stop(signum, frame):
        service.request_stop()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        service.serve()
    except OSError as e:
        warn(f"cannot listen on {service.address}:{service.port}: {e}")
        return 1
    return 0
