"""The end-to-end harness: the real tools under Wine against the stand-in
services (gateway, download server, analytics collector) on their loopback
addresses from the build's settings.json.

Environment (set by the ctest entry): FERNCREST_BUILD (the build tree),
FERNCREST_WINE_RUN (cmake/wine-run.sh), FERNCREST_PREFIX (the Wine prefix;
its flavour, win64, winxp or win64dpi, is its folder name).

Tests of real windows (gui.py) carry the marker "gui": the 144-dpi prefix runs
only those.
"""
import json
import os
import shutil
import subprocess
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "..", "services")
BUILD = os.environ.get("FERNCREST_BUILD", "")
WINE_RUN = os.environ.get("FERNCREST_WINE_RUN", "")
PREFIX = os.environ.get("FERNCREST_PREFIX", "")
FLAVOUR = os.path.basename(PREFIX.rstrip("/"))


def windows_path(path):
    """A Linux path as Wine's drive Z: sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def settings():
    with open(os.path.join(BUILD, "settings.json"), encoding="utf-8") as f:
        return json.load(f)


def fixture_packages():
    """name -> {"file", "size", "md5"} of the signed test packages."""
    with open(os.path.join(BUILD, "tests", "fixtures", "packages.json"), encoding="utf-8") as f:
        listing = json.load(f)
    return listing


def read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Service:
    def __init__(self, name, command, log_dir):
        self.name = name
        self.err = open(os.path.join(log_dir, f"{name}.err"), "w")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.err, text=True)
        box = []
        reader = threading.Thread(target=lambda: box.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(10)
        if not box or box[0].strip() != "ready":
            self.stop()
            raise RuntimeError(f"{name} did not start: see {self.err.name}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.err.close()


class Stage:
    """One test's services and folders."""

    def __init__(self, tmp_path):
        self.tmp = tmp_path
        self.settings = settings()
        self.state = tmp_path / "state"
        self.files = tmp_path / "files"
        self.cache = tmp_path / "cache"
        self.records = tmp_path / "records.jsonl"
        for folder in (self.state, self.files, self.cache):
            folder.mkdir()
        self.services = []
        settings_json = os.path.join(BUILD, "settings.json")
        python = "/usr/bin/python3"
        self.services.append(Service("gateway", [python, os.path.join(SERVICES, "gateway.py"), settings_json,
                                                 "--state", str(self.state)], str(tmp_path)))
        self.services.append(self._download_service())
        self.services.append(Service("collector", [python, os.path.join(SERVICES, "analytics_collector.py"),
                                                   settings_json, str(self.records)], str(tmp_path)))

    def _download_service(self):
        return Service("download", ["/usr/bin/python3", os.path.join(SERVICES, "download_server.py"),
                                    os.path.join(BUILD, "settings.json"), "--state", str(self.state), "--root",
                                    str(self.files)], str(self.tmp))

    def close(self):
        for service in reversed(self.services):
            service.stop()

    # --- what the services serve --------------------------------------------

    def put(self, url_path, source):
        target = self.files / url_path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, target)
        return target

    def _control(self, name, document):
        path = self.state / f"{name}-control.json"
        temporary = self.state / f"{name}-control.json.tmp"
        temporary.write_text(json.dumps(document))
        os.replace(temporary, path)

    def gateway_control(self, document):
        self._control("gateway", document)

    def download_control(self, document):
        self._control("download", document)

    def announce(self, url_path, md5, size=None):
        """The gateway's package answer names this file on the download server."""
        origin = self.settings["default_download_url"].split("/software/")[0]
        values = {"data.downloadUrl": origin + url_path, "data.md5": md5}
        if size is not None:
            values["data.size"] = size
        self.gateway_control({"rules": {"package": {"set": values}}})

    def download_log(self):
        return read_jsonl(self.state / "download.jsonl")

    def requests(self, method=None, path=None):
        return [e for e in self.download_log() if e.get("event") == "request"
                and (method is None or e.get("method") == method)
                and (path is None or e.get("path", "").split("?")[0] == path)]

    # --- the tool -------------------------------------------------------------

    def pkgfetch(self, *extra, timeout=300):
        command = [WINE_RUN, os.path.join(BUILD, "tools", "pkgfetch.exe"), "--cache",
                   windows_path(self.cache) + "\\", *extra]
        started = time.time()
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              encoding="utf-8", errors="replace")
        return Run(done, time.time() - started)

    def actions(self, pid, wait_for=None, seconds=15):
        """The action records (kind 2) of process PID, in order: (window code,
        action code, extra), e.g. ("0001", "0003", ""). Waits until WAIT_FOR (a
        (window, action) pair) is among them or SECONDS pass."""
        deadline = time.time() + seconds
        while True:
            found = []
            for r in read_jsonl(self.records):
                record = r["record"]
                if record.get("pid") != pid or record.get("kind") != 2:
                    continue
                texts = {f["no"]: f.get("text", "") for f in record.get("fields", [])}
                found.append((texts.get(10, ""), texts.get(11, ""), texts.get(12, "")))
            pairs = [(window, action) for window, action, _ in found]
            if (wait_for is None and found) or (wait_for is not None and tuple(wait_for) in pairs) \
                    or time.time() > deadline:
                return found
            time.sleep(0.2)

    def timeline(self, pid, until=None, seconds=15):
        """Every record of process PID at the collector, in order, as tuples:
        ("event", name, {property: value}), ("launch", number), ("action",
        window code, action code), ("report", kind number, text 1, text 2,
        text 3) for the process reports, ("kind", k) for anything else. Waits
        until UNTIL(list) is true or SECONDS pass (without UNTIL: returns at once)."""
        deadline = time.time() + seconds
        while True:
            found = []
            for r in read_jsonl(self.records):
                record = r["record"]
                if record.get("pid") != pid:
                    continue
                fields = {f["no"]: f.get("text", f.get("int")) for f in record.get("fields", [])}
                kind = record.get("kind")
                if record.get("event"):
                    found.append(("event", record["event"]["name"],
                                  {p["name"]: p["value"] for p in record.get("properties", [])}))
                elif kind == 1:
                    found.append(("launch", fields.get(1)))
                elif kind == 2:
                    found.append(("action", fields.get(10, ""), fields.get(11, "")))
                elif kind == 4:
                    found.append(("report", fields.get(50), fields.get(51, ""), fields.get(52, ""),
                                  fields.get(53, "")))
                else:
                    found.append(("kind", kind))
            if until is None or until(found) or time.time() > deadline:
                return found
            time.sleep(0.2)

    def pids(self):
        """The process ids the collector has records of."""
        return {r["record"].get("pid") for r in read_jsonl(self.records)}

    def gateway_log(self, kind=None):
        """The gateway's request log entries (of KIND: package, channel, ...)."""
        return [e for e in read_jsonl(self.state / "gateway.jsonl")
                if e.get("event") == "request" and (kind is None or e.get("kind") == kind)]

    def events(self, pid, wait_for=None, seconds=15):
        """The analytics events of process PID, in order: (name, {property: value}).
        Waits until WAIT_FOR (an event name) is among them or SECONDS pass."""
        deadline = time.time() + seconds
        while True:
            found = [(r["record"]["event"]["name"],
                      {p["name"]: p["value"] for p in r["record"].get("properties", [])})
                     for r in read_jsonl(self.records)
                     if r["record"].get("pid") == pid and r["record"].get("event")]
            names = [name for name, _ in found]
            if (wait_for is None and found) or (wait_for is not None and wait_for in names) \
                    or time.time() > deadline:
                return found
            time.sleep(0.2)


class Run:
    def __init__(self, done, seconds):
        self.code = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        self.seconds = seconds
        self.values = {}
        self.progress = []
        for line in done.stdout.splitlines():
            key, _, value = line.partition(": ")
            if key == "progress":
                self.progress.append(int(value))
            elif key:
                self.values[key] = value.strip()

    @property
    def state(self):
        return int(self.values.get("state", "-1"))

    @property
    def pid(self):
        return int(self.values.get("pid", "-1"))

    def __repr__(self):
        return f"pkgfetch exit {self.code}\n{self.stdout}\n{self.stderr[-2000:]}"


@pytest.fixture
def stage(tmp_path):
    current = Stage(tmp_path)
    yield current
    current.close()


@pytest.fixture(scope="session")
def packages():
    return fixture_packages()


NGINX_ADDRESS = "127.0.0.17"


class NginxStage(Stage):
    """The gateway and the collector as in Stage, and nginx from Debian on its
    own loopback address serving the files in place of the scripted server."""

    def __init__(self, tmp_path, limit_rate=None):
        self.limit_rate = limit_rate
        self.nginx = None
        super().__init__(tmp_path)

    def _download_service(self):
        return self.start_nginx()

    def start_nginx(self):
        command = ["/usr/bin/python3", os.path.join(SERVICES, "nginx_server.py"), "--address", NGINX_ADDRESS,
                   "--port", "80", "--root", str(self.files), "--state", str(self.state / "nginx")]
        if self.limit_rate:
            command += ["--limit-rate", self.limit_rate]
        self.nginx = Service("nginx", command, str(self.tmp))
        return self.nginx

    def announce(self, url_path, md5, size=None):
        values = {"data.downloadUrl": f"http://{NGINX_ADDRESS}{url_path}", "data.md5": md5}
        if size is not None:
            values["data.size"] = size
        self.gateway_control({"rules": {"package": {"set": values}}})

    def download_log(self):
        return [dict(e, event="request", range=e.get("range") or None)
                for e in read_jsonl(self.state / "nginx" / "access.jsonl")]

    def close(self):
        super().close()
        if self.nginx:
            self.nginx.stop()


@pytest.fixture
def nginx_stage(tmp_path):
    current = NginxStage(tmp_path)
    yield current
    current.close()


@pytest.fixture
def slow_nginx_stage(tmp_path):
    current = NginxStage(tmp_path, limit_rate="1m")
    yield current
    current.close()


# --- real windows (gui.py) ---------------------------------------------------------

def pytest_configure(config):
    config.addinivalue_line("markers", "gui: a test of real windows on the virtual display")


@pytest.fixture
def prefix_state():
    """The installer's traces in the prefix, removed before and after the test."""
    import gui
    state = gui.PrefixState()
    state.reset()
    yield state
    state.reset()


@pytest.fixture
def launch(tmp_path):
    """launch(SOURCE, name=None, args=(), env=None) -> gui.Program, started
    from a copy in a folder of the test; still running at the end: killed."""
    import gui
    started = []

    def start(source, name=None, args=(), env=None):
        program = gui.Program(source, tmp_path / f"run{len(started)}", name=name, args=args, env=env)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()


@pytest.fixture
def browser_recorder(tmp_path, prefix_state):
    import gui
    return gui.BrowserRecorder(tmp_path)
