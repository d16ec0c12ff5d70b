"""What the services' self-tests share: where a test service listens and how
its first line is read."""
import os
import random
import socket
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
