#!/usr/bin/env python3
"""Debian's nginx serving a folder on a loopback address, for the download
tests and the benchmark: a real HTTP server's Range, HEAD and redirects.

  nginx_server.py [SETTINGS_JSON] [--address ADDR] [--port PORT] [--root DIR]
                  [--state DIR] [--limit-rate RATE]

Without --address the host of the settings' default_download_url is taken
(and its port, unless --port names one). nginx runs with a configuration of
its own written into the state folder (nginx.conf, nginx.pid, error.log,
access.jsonl, temporary folders); no system configuration is read. Besides
the files under --root it answers

  /redirect/install.exe           302, Location: /software/default/ferncrest/install.exe
  /redirect/absolute/install.exe  302, Location: http://ADDR:PORT/software/default/ferncrest/install.exe

--limit-rate is nginx's limit_rate: bytes per second for each connection
(a number with an optional k or m, as nginx reads it: 2m = 2 MiB/s).
A line "ready" on standard output says it answers; nothing else goes to
standard output. SIGTERM or SIGINT stops nginx and ends with exit code 0.
"""
import argparse
import ctypes
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fake_service  # noqa: E402  (loopback check, settings, diagnostics)

NGINX_CANDIDATES = ("/usr/sbin/nginx", "nginx")
PACKAGE_PATH = "/software/default/ferncrest/install.exe"
READY_PREFIX = "/__ready-"
START_SECONDS = 15
STOP_SECONDS = 5
RATE = re.compile(r"^[1-9][0-9]{0,9}[kKmM]?$")
PR_SET_PDEATHSIG = 1

CONFIG = """\
# Written by nginx_server.py; nothing else is read.
daemon off;
master_process on;
worker_processes 1;
{user}pid {state}/nginx.pid;
lock_file {state}/nginx.lock;
error_log {state}/error.log info;

events {{
    worker_connections 512;
}}

http {{
    types {{ }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 10s;
    server_tokens off;
    client_body_temp_path {state}/temp/body;
    proxy_temp_path {state}/temp/proxy;
    fastcgi_temp_path {state}/temp/fastcgi;
    uwsgi_temp_path {state}/temp/uwsgi;
    scgi_temp_path {state}/temp/scgi;
    log_format ferncrest escape=json
        '{{"time":$msec,"peer":"$remote_addr","method":"$request_method","path":"$request_uri",'
        '"host":"$http_host","range":"$http_range","status":$status,"bytes_sent":$bytes_sent,'
        '"body_bytes_sent":$body_bytes_sent,"request_time":$request_time}}';
    access_log {state}/access.jsonl ferncrest;

    server {{
        listen {address}:{port};
        server_name _;
        root {root};
{limit}
        location = {ready} {{
            access_log off;
            return 204;
        }}
        location = /redirect/install.exe {{
            absolute_redirect off;
            return 302 {package};
        }}
        location = /redirect/absolute/install.exe {{
            return 302 http://{address}:{port}{package};
        }}
    }}
}}
"""


def nginx_binary():
    for candidate in NGINX_CANDIDATES:
        found = shutil.which(candidate)
        if found:
            return found
    raise ValueError("nginx not found: run scripts/bootstrap.sh (package nginx-light)")


def config_text(address, port, root, state, rate, ready):
    def quoted(path):
        if any(c in path for c in "\"'\\;{}$\n\r\t ") or not path.isprintable():
            raise ValueError(f"the path {path!r} cannot go into an nginx configuration")
        return path

    return CONFIG.format(
        # Only a master running as root switches its workers to another user;
        # as root (the tests' namespace) they stay root and read any folder.
        user="user root root;\n" if os.geteuid() == 0 else "",
        state=quoted(state), root=quoted(root), address=address, port=port,
        limit=f"        limit_rate {rate};" if rate else "", ready=ready, package=PACKAGE_PATH)


def answers(address, port, ready, seconds):
    """True once our nginx answers within SECONDS. The path is this start's
    own, so another server already on the port does not count."""
    deadline = time.monotonic() + seconds
    request = f"GET {ready} HTTP/1.0\r\nHost: {address}\r\n\r\n".encode()
    while time.monotonic() < deadline:
        try:
            with socket.create_connection((address, port), timeout=1) as s:
                s.sendall(request)
                if s.recv(64).startswith(b"HTTP/1.1 204"):
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def die_with_parent():
    # nginx must not outlive this script, even when it is killed.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def stop_nginx(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)  # fast shutdown: open connections are closed
        try:
            process.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def parse(argv):
    parser = argparse.ArgumentParser(prog="nginx_server.py", description="nginx on a loopback address for tests.")
    parser.add_argument("settings", metavar="SETTINGS_JSON", nargs="?",
                        help="build settings: default address and port from default_download_url")
    parser.add_argument("--address", help="loopback address to listen on")
    parser.add_argument("--port", type=int, help="port (default: that of default_download_url, else 80)")
    parser.add_argument("--root", metavar="DIR", help="folder of the served files (default: STATE/files)")
    parser.add_argument("--state", metavar="DIR", help="configuration, pid and log folder")
    parser.add_argument("--limit-rate", metavar="RATE", help="nginx limit_rate per connection, e.g. 2m")
    args = parser.parse_args(argv)
    host, port = args.address, 80
    if args.settings:
        url = urlsplit(fake_service.load_settings(args.settings).get("default_download_url", ""))
        host = host or url.hostname
        port = url.port or 80
    if args.port is not None:
        port = args.port
    if not host:
        raise ValueError("no address: give --address or a settings file")
    address = fake_service.loopback_address(host)
    if not 0 < port < 65536:
        raise ValueError(f"bad port {port}")
    if args.limit_rate is not None and not RATE.match(args.limit_rate):
        raise ValueError(f"bad --limit-rate {args.limit_rate!r}: a number of bytes with an optional k or m")
    return args, address, port


def main(argv):
    try:
        args, address, port = parse(argv)
        binary = nginx_binary()
        state = os.path.abspath(args.state or tempfile.mkdtemp(prefix="ferncrest-nginx-"))
        for sub in ("body", "proxy", "fastcgi", "uwsgi", "scgi"):
            os.makedirs(os.path.join(state, "temp", sub), exist_ok=True)
        root = os.path.abspath(args.root or os.path.join(state, "files"))
        if args.root is None:
            os.makedirs(root, exist_ok=True)
        if not os.path.isdir(root):
            raise ValueError(f"no folder {root}")
        ready = READY_PREFIX + secrets.token_hex(8)
        config = os.path.join(state, "nginx.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(config_text(address, port, root, state, args.limit_rate, ready))
    except (OSError, ValueError) as e:
        fake_service.warn(str(e))
        return 2
    if not args.state:
        fake_service.warn(f"state folder {state}")

    stopping = threading.Event()

    def stop(signum, frame):
        stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    error_log = os.path.join(state, "error.log")
    process = subprocess.Popen(
        [binary, "-p", state + "/", "-c", config, "-e", error_log],
        stdin=subprocess.DEVNULL, stdout=sys.stderr, stderr=sys.stderr, preexec_fn=die_with_parent)
    try:
        deadline = time.monotonic() + START_SECONDS
        while not stopping.is_set() and process.poll() is None and time.monotonic() < deadline:
            if answers(address, port, ready, 0.2):
                break
        else:
            if not stopping.is_set():
                try:
                    with open(error_log, encoding="utf-8", errors="replace") as f:
                        sys.stderr.write(f.read()[-4000:])
                except OSError:
                    pass
                fake_service.warn(f"nginx did not answer on {address}:{port}")
                stop_nginx(process)
                return 1
        if not stopping.is_set():
            print("ready", flush=True)
        while not stopping.is_set():
            if process.poll() is not None:
                fake_service.warn(f"nginx ended by itself with exit code {process.returncode}")
                return 1
            stopping.wait(0.1)
    finally:
        code = stop_nginx(process)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
