#!/usr/bin/env python3
"""A stand-in for the maker's analytics collector, for test scripts and the demo.

  analytics_collector.py SETTINGS_JSON OUTPUT [--status N]

Listens on the analytics host from the build's settings.json, port 80 (a
loopback address), answers every POST with N (default 200), and appends one
JSON line per record of every batch it answered with a 2xx to OUTPUT, in the
order received: {"path": ..., "record": {...}}. A line "ready" on standard
output says it listens.
"""
import http.server
import json
import sys
import threading


def main(argv):
    settings = json.load(open(argv[1], encoding="utf-8"))
    output = argv[2]
    status = int(argv[argv.index("--status") + 1]) if "--status" in argv else 200
    host = settings["analytics_host"]
    if not host.startswith("127."):
        sys.exit(f"refusing to listen on {host}: loopback addresses only")
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length < 0 or length > 64 << 20:
                self.send_error(413)
                return
            body = self.rfile.read(length)
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()
            if not 200 <= status < 300:
                return
            try:
                records = json.loads(body.decode("utf-8")).get("records", [])
            except (ValueError, UnicodeDecodeError, AttributeError):
                records = []
            with lock, open(output, "a", encoding="utf-8") as out:
                for record in records:
                    out.write(json.dumps({"path": self.path, "record": record}, ensure_ascii=False) + "\n")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((host, 80), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv)
