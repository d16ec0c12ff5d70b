#!/usr/bin/env python3
"""A stand-in for the maker's download server, for test scripts and the demo.

  download_server.py SETTINGS_JSON [--address ADDR] [--port PORT] [--state DIR] [--root DIR]

Listens on the host of the build's default_download_url (port 80 unless the
address names one) and serves the files under --root: HEAD and GET, byte
ranges (206 with Content-Range), a Content-Length and a Content-Disposition
with a file name. Faults are scripted per request path through
DIR/download-control.json (also reachable as POST /__control); every
connection and request is appended to DIR/download.jsonl. README.md beside
this file describes both. A line "ready" on standard output says it listens;
nothing else goes to standard output.

The request reading, log, listener, control file and endpoint come from
fake_service.py; this file holds the rules and the answers.
"""
import base64
import email.utils
import os
import re
import socket
import sys
import time
from urllib.parse import unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_service import (  # noqa: E402
    DEFAULT_HOLD_MS, LINGER_SECONDS, READ_SECONDS, TEXT_TYPE, Answer, Control, FakeService, check_base64,
    check_control, check_rule_frame, check_whole, close_connection, reason_phrase, run)

NAME = "download"
CHUNK = 64 * 1024
SLOW_TICK = 0.05
MAX_REDIRECT_TEXT = 8192

FAULTS = {
    "none", "drop", "stall", "split_header", "redirect", "redirect_loop", "ignore_range",
    "length_lie", "head_not_found", "status", "slow",
}
RULE_KEYS = {
    "fault", "times", "delay_ms", "hold_ms", "after_bytes", "piece_bytes", "pause_ms",
    "status", "location", "absolute", "length_delta", "bytes_per_second",
    "filename", "disposition", "disposition_b64",
}


def check_rule(rule, where):
    check_rule_frame(rule, where, RULE_KEYS, FAULTS)
    check_whole(rule, "after_bytes", 0, 1 << 40, where)
    check_whole(rule, "piece_bytes", 1, 1 << 20, where)
    check_whole(rule, "pause_ms", 0, 10000, where)
    check_whole(rule, "length_delta", -(1 << 40), 1 << 40, where)
    check_whole(rule, "bytes_per_second", 1, 1 << 30, where)
    for key in ("location", "filename"):
        if key in rule and (not isinstance(rule[key], str) or len(rule[key]) > MAX_REDIRECT_TEXT):
            raise ValueError(f"{where}{key!r} must be a text")
    if "disposition" in rule and rule["disposition"] is not None and not isinstance(rule["disposition"], str):
        raise ValueError(f"{where}'disposition' must be a text or null")
    if "absolute" in rule and not isinstance(rule["absolute"], bool):
        raise ValueError(f"{where}'absolute' must be true or false")
    check_base64(rule, "disposition_b64", where)
    if rule.get("fault") == "redirect" and "location" not in rule:
        raise ValueError(f"{where}a redirect needs a 'location'")


def check_path_rule(path, rule, where):
    if path != "any" and not path.startswith("/"):
        raise ValueError(f"rule key {path!r} is neither a path nor 'any'")
    check_rule(rule, f"{path}: ")


class DownloadControl(Control):
    """The shared control file, with rules keyed by request path."""

    def check(self, doc):
        check_control(doc, check_path_rule, at=False)


RANGE_RE = re.compile(r"^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$", re.IGNORECASE)


def parse_range(text, size):
    """(first, last) inclusive for a single byte range; None to serve the
    whole file (no or unusable header); 'unsatisfiable' for a range past the end."""
    if text is None:
        return None
    match = RANGE_RE.match(text)
    if not match or (not match.group(1) and not match.group(2)) or len(text) > 200:
        return None
    first, last = match.group(1), match.group(2)
    if not first:                          # suffix: the last N bytes
        count = int(last)
        if count == 0:
            return "unsatisfiable"
        return max(0, size - count), size - 1
    first = int(first)
    last = int(last) if last else size - 1
    if last < first and match.group(2):
        return None
    if first >= size:
        return "unsatisfiable"
    return first, min(last, size - 1)


def resolve_file(root, path):
    """The file under ROOT for request PATH, or None (missing, or outside ROOT)."""
    relative = unquote(path).lstrip("/")
    if not relative or "\0" in relative:
        return None
    full = os.path.realpath(os.path.join(root, relative))
    if os.path.commonpath([full, root]) != root or not os.path.isfile(full):
        return None
    return full


def quoted_disposition(name):
    return f'attachment; filename="{name}"'


class Reply:
    """What goes back: a status, header lines, and an optional file slice."""

    def __init__(self, status, headers=(), file=None, first=0, count=0):
        self.status = status
        self.headers = list(headers)
        self.file = file
        self.first = first
        self.count = count          # body bytes available to send
        self.body = b""
        self.head_extra = b""       # raw header bytes (disposition_b64)


class DownloadService(FakeService):
    control_class = DownloadControl

    def __init__(self, address, port, state_dir, root):
        super().__init__(NAME, address, port, state_dir)
        self.root = os.path.realpath(root)

    def origin(self):
        return f"http://{self.address}:{self.port}"

    def bad_request_answer(self, e):
        return Answer(status=e.status, body=(e.reason + "\n").encode("utf-8"), content_type=TEXT_TYPE)

    def respond(self, conn, request, peer):
        entry = {"event": "request", "peer": peer, **self.request_fields(request),
                 "range": request.header("Range"), "kind": None, "count": 0, "fault": None,
                 "status": None, "content_length_sent": None, "bytes_planned": 0}
        try:
            self._answer(conn, request, entry, peer)
        except Exception as e:  # a fault of this service: note it, keep serving
            entry["error"] = f"internal: {type(e).__name__}: {e}"
            self.log(entry)
            raise

    # --- answering -----------------------------------------------------------

    def _answer(self, conn, request, entry, peer):
        rule, number = self.control.take(request.path)
        entry["count"] = number
        times = rule.get("times")
        active = times is None or number <= times
        fault = rule.get("fault", "none") if active else "none"
        if fault == "head_not_found" and request.method != "HEAD":
            fault = "none"
        entry["fault"] = None if fault == "none" else fault
        file = resolve_file(self.root, request.path)
        entry["kind"] = "file" if file else "other"

        if active and rule.get("delay_ms"):
            self.wait(rule["delay_ms"])
        if fault in ("stall", "drop") and "after_bytes" not in rule:
            self.log(entry)
            if fault == "stall":
                self.hold(conn, rule.get("hold_ms", DEFAULT_HOLD_MS))
            else:
                close_connection(conn)
            return

        reply = self._reply(request, rule, fault, file)
        announced = reply.count
        if fault == "length_lie":
            announced = max(0, reply.count + rule.get("length_delta", 1))
        reply.headers.insert(0, ("Content-Length", str(announced)))
        head = self._head_bytes(reply)
        limit = reply.count if request.method != "HEAD" else 0
        if fault in ("drop", "stall"):
            limit = min(limit, rule["after_bytes"])
        entry["status"] = reply.status
        entry["content_length_sent"] = announced
        entry["bytes_planned"] = limit
        # Written before the answer, so a client holding its answer finds it;
        # the "sent" line below tells what really went out.
        self.log(entry)

        done = {"event": "sent", "peer": peer, "method": request.method, "path": request.target,
                "count": number, "status": reply.status, "header_bytes": 0, "bytes_sent": 0,
                "complete": False, "error": None}
        conn.settimeout(READ_SECONDS)
        try:
            if fault == "split_header":
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                piece = rule.get("piece_bytes", 1)
                pause = rule.get("pause_ms", 1) / 1000.0
                for start in range(0, len(head), piece):
                    if self.stop.is_set():
                        break
                    conn.sendall(head[start:start + piece])
                    done["header_bytes"] += len(head[start:start + piece])
                    if pause:
                        time.sleep(pause)
            else:
                conn.sendall(head)
                done["header_bytes"] = len(head)
            rate = rule.get("bytes_per_second") if fault == "slow" else None
            self._send_body(conn, reply, limit, rate, done)
            done["complete"] = done["header_bytes"] == len(head) and done["bytes_sent"] == limit
        except OSError as e:
            done["error"] = f"send failed: {e}"
        # Logged before the close, so a client that saw the end finds the line.
        self.log(done)
        if done["error"]:
            return
        if fault == "stall":
            self.hold(conn, rule.get("hold_ms", DEFAULT_HOLD_MS))
            return
        if fault == "drop":
            close_connection(conn)
            return
        try:
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            return
        self.drain(conn, LINGER_SECONDS)

    def _reply(self, request, rule, fault, file):
        if fault in ("redirect", "redirect_loop"):
            if fault == "redirect":
                location = rule["location"].replace("{{origin}}", self.origin())
                status = rule.get("status", 302)
            else:
                location = (self.origin() if rule.get("absolute") else "") + request.target
                status = rule.get("status", 302)
            return self._text_reply(status, "redirect", [("Location", location)])
        if fault == "status":
            return self._text_reply(rule.get("status", 404), "scripted status")
        if fault == "head_not_found":
            return self._text_reply(404, "not found")
        if request.method not in ("GET", "HEAD"):
            return self._text_reply(405, "GET or HEAD only", [("Allow", "GET, HEAD")])
        if file is None:
            return self._text_reply(404, "no such file")
        size = os.path.getsize(file)
        headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
        extra = b""
        if "disposition_b64" in rule:
            extra = b"Content-Disposition: " + base64.b64decode(rule["disposition_b64"]) + b"\r\n"
        elif "disposition" in rule:
            if rule["disposition"] is not None:
                headers.append(("Content-Disposition", rule["disposition"]))
        else:
            headers.append(("Content-Disposition",
                            quoted_disposition(rule.get("filename", os.path.basename(file)))))
        wanted = None if fault == "ignore_range" else parse_range(request.header("Range"), size)
        if wanted == "unsatisfiable":
            reply = self._text_reply(416, "range not satisfiable", [("Content-Range", f"bytes */{size}")])
            return reply
        if wanted is None:
            reply = Reply(200, headers, file, 0, size)
        else:
            first, last = wanted
            headers.append(("Content-Range", f"bytes {first}-{last}/{size}"))
            reply = Reply(206, headers, file, first, last - first + 1)
        reply.head_extra = extra
        return reply

    @staticmethod
    def _text_reply(status, text, headers=()):
        reply = Reply(status, [("Content-Type", TEXT_TYPE), *headers])
        reply.body = (text + "\n").encode("utf-8")
        reply.count = len(reply.body)
        return reply

    @staticmethod
    def _head_bytes(reply):
        lines = [f"HTTP/1.1 {reply.status} {reason_phrase(reply.status)}",
                 f"Date: {email.utils.formatdate(usegmt=True)}"]
        lines += [f"{name}: {value}" for name, value in reply.headers]
        lines.append("Connection: close")
        return ("\r\n".join(lines) + "\r\n").encode("utf-8") + reply.head_extra + b"\r\n"

    def _send_body(self, conn, reply, limit, rate, done):
        """Sends the first LIMIT bytes of the body, at RATE bytes a second when
        set, counting them in DONE["bytes_sent"]."""
        if limit <= 0:
            return
        step = CHUNK if rate is None else max(1, int(rate * SLOW_TICK))
        if reply.file is None:
            source = None
            data = reply.body
        else:
            source = open(reply.file, "rb")
            source.seek(reply.first)
        try:
            sent = 0
            started = time.monotonic()
            while sent < limit and not self.stop.is_set():
                size = min(step, limit - sent)
                piece = source.read(size) if source else data[sent:sent + size]
                if not piece:
                    break
                conn.sendall(piece)
                sent += len(piece)
                done["bytes_sent"] = sent
                if rate is not None:
                    due = started + sent / rate
                    self.stop.wait(max(0.0, due - time.monotonic()))
        finally:
            if source:
                source.close()


def default_target(settings):
    """Address and port of default_download_url."""
    parts = urlsplit(settings.get("default_download_url", ""))
    if not parts.hostname:
        raise ValueError("settings hold no usable default_download_url")
    return parts.hostname, parts.port or 80


def add_root(parser):
    parser.add_argument("--root", metavar="DIR", help="folder of the served files (default: DIR/files)")


def make_download(args, settings, address, port, state_dir):
    root = args.root
    if root is None:
        root = os.path.join(state_dir, "files")
        os.makedirs(root, exist_ok=True)
    if not os.path.isdir(root):
        raise ValueError(f"no folder {root}")
    return DownloadService(address, port, state_dir, root)


if __name__ == "__main__":
    sys.exit(run(NAME, "Stand-in for the maker's download server.", sys.argv[1:], default_target,
                 make_download, add_root))
