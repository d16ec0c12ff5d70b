#!/usr/bin/env python3
"""A stand-in for the maker's attribution service, for test scripts and the demo.

  attribution.py SETTINGS_JSON [--address ADDR] [--port PORT] [--state DIR]

Listens on the attribution host of the build's settings.json, port 80, and
takes the installation report: a multipart/form-data POST to
/v1/install/wrenly. It parses the form with the boundary of the Content-Type
header and appends the request to DIR/attribution.jsonl with the fields in the
order they came, the raw body and its headers; the answer is the JSON of
fixtures/attribution.json. Faults are scripted through
DIR/attribution-control.json (or POST /__control) exactly as for gateway.py;
the request kinds are "report" and "other". A line "ready" on standard output
says it listens; nothing else goes to standard output. The server machinery
is fake_service.py's.
"""
import base64
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fake_service import (  # noqa: E402
    FakeService, Route, error_document, load_fixture, placeholder_values, rejection, run,
    setting_address, text_of)

REPORT_PATH = "/v1/install/wrenly"
MAX_PARTS = 1000


def header_params(value):
    """'type; a=b; c="d"' -> ('type', {'a': 'b', 'c': 'd'}), names in lower case."""
    pieces = value.split(";")
    params = {}
    for piece in pieces[1:]:
        name, equals, text = piece.strip().partition("=")
        if not equals:
            continue
        text = text.strip()
        if len(text) >= 2 and text[0] == text[-1] == '"':
            text = text[1:-1]
        params[name.strip().lower()] = text
    return pieces[0].strip().lower(), params


def parse_multipart(content_type, body):
    """The fields of a multipart/form-data BODY, in order, with a list of what
    departs from the usual form, and a reason when the body cannot be read
    (then the fields are those read so far)."""
    fields, problems = [], []
    if content_type is None:
        return fields, problems, "no Content-Type"
    media, params = header_params(content_type)
    if media != "multipart/form-data":
        return fields, problems, f"Content-Type {media!r} is not multipart/form-data"
    boundary = params.get("boundary", "")
    if not boundary or len(boundary) > 70:
        return fields, problems, "no usable boundary in Content-Type"
    delimiter = b"--" + boundary.encode("latin-1", errors="replace")
    position = body.find(delimiter)
    if position < 0:
        return fields, problems, "the body holds no boundary delimiter"
    if position > 0:
        problems.append(f"{position} bytes before the first delimiter")
    position += len(delimiter)
    while True:
        if body[position:position + 2] == b"--":
            tail = body[position + 2:]
            if tail != b"\r\n":
                problems.append(f"closing delimiter followed by {tail[:40]!r} instead of CR LF")
            return fields, problems, None
        if body[position:position + 2] != b"\r\n":
            return fields, problems, "a delimiter not followed by CR LF"
        position += 2
        end = body.find(b"\r\n" + delimiter, position)
        if end < 0:
            return fields, problems, "a part without a following delimiter (body cut short?)"
        part = body[position:end]
        position = end + 2 + len(delimiter)
        head_end = part.find(b"\r\n\r\n")
        if head_end < 0:
            return fields, problems, f"part {len(fields) + 1} has no header end"
        headers = [line.decode("latin-1") for line in part[:head_end].split(b"\r\n")]
        disposition = None
        for line in headers:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-disposition":
                disposition = value.strip()
        if disposition is None:
            return fields, problems, f"part {len(fields) + 1} has no Content-Disposition"
        kind, disposition_params = header_params(disposition)
        if kind != "form-data" or "name" not in disposition_params:
            return fields, problems, f"part {len(fields) + 1} is not form-data with a name"
        value = part[head_end + 4:]
        field = {"name": disposition_params["name"], "value": text_of(value)}
        try:
            value.decode("utf-8")
        except UnicodeDecodeError:
            field["value_b64"] = base64.b64encode(value).decode("ascii")
        if len(headers) != 1:
            field["headers"] = headers
        fields.append(field)
        if len(fields) > MAX_PARTS:
            return fields, problems, f"more than {MAX_PARTS} parts"


def attribution_route(settings, state_dir):
    answer = load_fixture("attribution.json", placeholder_values(settings))

    def route(request):
        if request.path != REPORT_PATH:
            return Route("other", status=404, doc=error_document("server.notFound", "no such service"))
        if request.method != "POST":
            return rejection("report", 405, f"{request.method} instead of POST", headers=[("Allow", "POST")])
        content_type = request.header("Content-Type")
        fields, problems, failure = parse_multipart(content_type, request.body)
        media, params = header_params(content_type or "")
        log = {"boundary": params.get("boundary"), "fields": fields, "multipart_problems": problems}
        if failure:
            route = rejection("report", 400, failure)
            route.log = log
            return route
        return Route("report", doc=answer, log=log)

    return route


def make_attribution(args, settings, address, port, state_dir):
    return FakeService("attribution", address, port, state_dir, attribution_route(settings, state_dir),
                       {"report", "other"})


if __name__ == "__main__":
    sys.exit(run("attribution", "Stand-in for the maker's attribution service.", sys.argv[1:],
                 setting_address("attribution_host"), make_attribution))
