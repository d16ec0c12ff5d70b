"""What the services' self-tests share: where a test service listens and how
its first line is read."""
import os
import signal
import random
import socket
import subprocess
import threading

# Port 80 needs root; other users test on a free port of the same address.
PORT = 80 if os.geteuid() == 0 else None
# The download worker's User-Agent, as the servers meet it.
AGENT = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)"


def free_port(address):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def fresh_address():
    # Addresses away from the 127.0.0.x of the real settings, so a running
    # build's services never meet these.
    return f"127.{random.randint(100, 250)}.{random.randint(0, 255)}.{random.randint(2, 254)}"


def read_line(process, seconds):
    """The process's next line of standard output, or None after SECONDS."""
    box = []
    reader = threading.Thread(target=lambda: box.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(seconds)
    return box[0] if box else None


def stop_process(process, seconds=5):
    """SIGTERM; the exit code, or None when it did not end in time (then it is killed)."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def request_bytes(server, method, target, range_text=None):
    """The installer's download requests to SERVER (its address is the Host), byte for byte."""
    lines = [f"{method} {target} HTTP/1.1", f"Host:{server.address}", "Accept:*/*"]
    if range_text is not None:
        lines.append(f"Range:{range_text}")
    lines += [f"User-Agent:{AGENT}", "Connection:close"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def assert_ready(service):
    """The service's first line was "ready" (else its standard error, when it has ended)."""
    ended = service.process.poll() is not None
    assert service.first_line == "ready\n", service.process.stderr.read() if ended else ""


def assert_ends_cleanly(service):
    """SIGTERM ends the service with exit code 0, and it printed nothing after "ready"."""
    assert service.stop() == 0, "the service did not end cleanly on SIGTERM"
    rest = service.process.stdout.read()
    assert rest == "", f"more than 'ready' on standard output: {rest!r}"
