#!/usr/bin/env bash
# A run of the real logger under wine (loggerrun.exe, with Kvt.dll from its own
# resource) against the script-started analytics collector: the collector must
# hold the run's start report and quit report, in order, with exact values.
#   analytics.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
collector_pid=""
cleanup() {
  [ -n "$collector_pid" ] && kill "$collector_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/../services/analytics_collector.py" "$build/settings.json" "$work/records.jsonl" >"$work/collector.out" 2>&1 &
collector_pid=$!
for _ in $(seq 1 50); do grep -q ready "$work/collector.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/collector.out" || { echo "collector did not start:"; cat "$work/collector.out"; exit 1; }

name="Ferncrest安装器-$$-$RANDOM"
"$wine_run" "$build/tests/fixtures/loggerrun.exe" report "$name" || { echo "loggerrun failed"; exit 1; }

python3 - "$work/records.jsonl" "$name" <<'PY'
import json, sys, time
path, name = sys.argv[1], sys.argv[2]
deadline = time.time() + 10
mine = []
while time.time() < deadline:
    try:
        entries = [json.loads(l) for l in open(path, encoding="utf-8")]
        lines = [e["record"] for e in entries]
        paths = {e["path"] for e in entries}
    except FileNotFoundError:
        lines, paths = [], set()
    pids = {r["pid"] for r in lines if any(f.get("text") == name for f in r["fields"])
            or any(p.get("value") == name for p in r["properties"])}
    mine = [r for r in lines if r["pid"] in pids]
    if len(mine) >= 5:
        break
    time.sleep(0.2)

def fields(r):
    return [(f["no"], f.get("int", f.get("text"))) for f in r["fields"]]

def props(r):
    return [(p["name"], p["type"], p["value"]) for p in r["properties"]]

expected = [
    ("pSoftInstall", [], [("download_time", "int", 42), ("is_first_install", "bool", True),
                          ("install_type", "string", "安装器"), ("parent_app_name", "string", "explorer.exe"),
                          ("soft_package_name", "string", name)]),
    (None, [(1, 1)], []),
    (None, [(50, 4), (51, "0001"), (52, "0001"), (53, name)], []),
    (None, [(50, 4), (51, "0001"), (52, "0002")], []),
    ("vSoftQuit", [], [("event_name", "string", "软件退出")]),
]
got = [(r.get("event", {}).get("name"), fields(r), props(r)) for r in mine]
if paths != {"/sa?project=production"}:
    print("posted to", paths)
    sys.exit(1)
if got != expected:
    print("collector received:")
    for g in got:
        print("  ", g)
    sys.exit(1)
print("collector received the start and quit reports in order")
PY
