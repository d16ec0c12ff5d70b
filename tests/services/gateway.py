#!/usr/bin/env python3
"""A stand-in for the maker's gateway service, for test scripts and the demo.

  gateway.py SETTINGS_JSON [--address ADDR] [--port PORT] [--state DIR]

Listens on ADDR (default: the gateway host of the build's settings.json; run a
second instance with the fallback address for the fallback), port 80, and
answers the installer's three questions from the JSON files in fixtures/:

  package  GET /applicationService/installer/getAppVersion
               ?appId=56426726&versionCode=V&packageSystemSupport=1|2
  channel  GET /applicationService/channel/welcome?channel=CODE
  display  GET /applicationService/app/installerConfig?appId=56426726
  static   GET /static/NAME   (a file from DIR/static or fixtures/static)

Faults are scripted per request kind through DIR/gateway-control.json (also
reachable as POST /__control); every connection and request is appended to
DIR/gateway.jsonl. README.md beside this file describes both. A line "ready"
on standard output says it listens; nothing else goes to standard output.

The server machinery (request reading, control, log, faults) is
fake_service.py's; this file holds the gateway's routes.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_service import (  # noqa: E402
    FIXTURES, JSON_TYPE, TEXT_TYPE, FakeService, Route, error_document, load_fixture, placeholder_values,
    rejection, run, setting_address)

APP_ID = "56426726"
PACKAGE_PATH = "/applicationService/installer/getAppVersion"
CHANNEL_PATH = "/applicationService/channel/welcome"
DISPLAY_PATH = "/applicationService/app/installerConfig"
STATIC_PREFIX = "/static/"
GATEWAY_KINDS = {"package", "channel", "display", "static", "other"}
STATIC_TYPES = {".gif": "image/gif", ".png": "image/png", ".jpg": "image/jpeg",
                ".json": JSON_TYPE, ".txt": TEXT_TYPE}


def query_pairs(query):
    return [list(item.partition("=")[::2]) for item in query.split("&")] if query else []


def check_package_query(query):
    """None when QUERY is what the installer sends, else what is wrong."""
    pairs = query_pairs(query)
    keys = [key for key, _ in pairs]
    if keys != ["appId", "versionCode", "packageSystemSupport"]:
        return f"query keys {keys} are not appId, versionCode, packageSystemSupport"
    values = dict(pairs)
    if values["appId"] != APP_ID:
        return f"unknown appId {values['appId']!r}"
    if not values["versionCode"]:
        return "empty versionCode"
    if values["packageSystemSupport"] not in ("1", "2"):
        return f"packageSystemSupport {values['packageSystemSupport']!r} is neither 1 nor 2"
    return None


def gateway_route(settings, state_dir):
    values = placeholder_values(settings)
    answers = {kind: load_fixture(f"{kind}.json", values) for kind in ("package", "channel", "display")}
    static_dirs = [os.path.join(state_dir, "static"), os.path.join(FIXTURES, "static")]

    def route(request):
        path, query = request.path, request.query
        if path == PACKAGE_PATH:
            kind, problem = "package", check_package_query(query)
        elif path == CHANNEL_PATH:
            # The code goes unescaped: everything after "channel=" is the code.
            code = query[len("channel="):] if query.startswith("channel=") else None
            kind, problem = "channel", (None if code else "the query is not channel=CODE")
        elif path == DISPLAY_PATH:
            kind, problem = "display", (None if query == f"appId={APP_ID}" else f"the query is not appId={APP_ID}")
        elif path.startswith(STATIC_PREFIX):
            return static_route(request, static_dirs)
        else:
            return Route("other", status=404, doc=error_document("server.notFound", "no such service"))
        if request.method != "GET":
            return rejection(kind, 405, f"{request.method} instead of GET", headers=[("Allow", "GET")])
        if problem:
            return rejection(kind, 400, problem)
        return Route(kind, doc=answers[kind], log={"query": query_pairs(query)})

    return route


def static_route(request, folders):
    name = request.path[len(STATIC_PREFIX):]
    if request.method != "GET":
        return rejection("static", 405, f"{request.method} instead of GET", headers=[("Allow", "GET")])
    if not name or name.startswith(".") or not all(c.isalnum() or c in "._-" for c in name) or not name.isascii():
        return rejection("static", 404, "no such file")
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read(64 << 20)
            content_type = STATIC_TYPES.get(os.path.splitext(name)[1].lower(), "application/octet-stream")
            return Route("static", data=data, content_type=content_type)
    return Route("static", status=404, doc=error_document("server.notFound", "no such file"))


def make_gateway(args, settings, address, port, state_dir):
    return FakeService("gateway", address, port, state_dir, gateway_route(settings, state_dir), GATEWAY_KINDS)


if __name__ == "__main__":
    sys.exit(run("gateway", "Stand-in for the maker's gateway service.", sys.argv[1:],
                 setting_address("gateway_host"), make_gateway))
