#!/usr/bin/env python3
"""A stand-in for the maker's analytics collector, for test scripts and the demo.

  analytics_collector.py SETTINGS_JSON OUTPUT [--status N] [--address ADDR] [--port PORT]

Listens on the analytics host from the build's settings.json (a loopback
address), port 80, answers every POST with N (default 200) and an empty body,
and appends one JSON line per record of every batch it answers with a 2xx to
OUTPUT, in the order received: {"path": ..., "record": {...}}. The lines of a
batch are there before its answer goes out. Other methods get 405. A line
"ready" on standard output says it listens; nothing else goes to standard
output. It keeps no state folder: no control file, no request log. The server
machinery is fake_service.py's.
"""
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_service import FakeService, Route, rejection, run, setting_address  # noqa: E402

MAX_BATCH_BYTES = 64 << 20


def batch_lines(path, body):
    """The OUTPUT lines for one batch: none when BODY is not a JSON object
    with a list of records."""
    try:
        records = json.loads(body.decode("utf-8")).get("records", [])
    except (ValueError, UnicodeDecodeError, AttributeError):
        return ""
    if not isinstance(records, list):
        return ""
    return "".join(json.dumps({"path": path, "record": record}, ensure_ascii=False) + "\n"
                   for record in records)


def collector_route(output, status):
    lock = threading.Lock()

    def route(request):
        if request.method != "POST":
            return rejection("other", 405, f"{request.method} instead of POST", headers=[("Allow", "POST")])
        if 200 <= status < 300:
            lines = batch_lines(request.target, request.body)
            if lines:
                with lock, open(output, "a", encoding="utf-8") as out:
                    out.write(lines)
        return Route("batch", status=status, data=b"", final=True)

    return route


def add_collector_arguments(parser):
    parser.add_argument("output", metavar="OUTPUT", help="file the records are appended to")
    parser.add_argument("--status", type=int, default=200, help="HTTP status of every answer (default 200)")


def make_collector(args, settings, address, port, state_dir):
    if not 100 <= args.status <= 999:
        raise ValueError(f"bad status {args.status}")
    return FakeService("analytics", address, port, route=collector_route(args.output, args.status),
                       max_body=MAX_BATCH_BYTES)


if __name__ == "__main__":
    sys.exit(run("analytics", "Stand-in for the maker's analytics collector.", sys.argv[1:],
                 setting_address("analytics_host"), make_collector, add_collector_arguments, state=False))
