#!/usr/bin/env bash
# The main command: everything a fresh machine needs, then one installation
# against the local stand-ins of the maker's services.
#
#   scripts/demo.sh                 the real installer on the virtual display (64-bit prefix)
#   scripts/demo.sh --headless      the download alone, through tools/pkgfetch
#   --xp (with either)              the 32-bit Windows XP prefix (headless: its fixed package address)
#   FERNCREST_BUILD_DIR=DIR         build tree to use (default build/local)
#
# Bootstraps and builds like scripts/test.sh, then inside a private network
# namespace (only loopback) starts the gateway, the download server and the
# analytics collector. The graphical run announces the signed stand-in setup
# program (tests/fixtures/setup, which installs the product fixture), starts
# ferncrest.exe under Wine and clicks through welcome -> custom -> back ->
# install like a person (scripts/lib/installer_gui.py, on the e2e GUI
# harness), follows the progress page to the finished page and clicks
# "马上恢复"; it saves a screenshot of every page into BUILD/demo (or
# BUILD/demo-xp) and prints the setup program's command line, where the
# product was installed, config.ini, the run's analytics events and the exit
# code. The headless run downloads the signed 15 MB demo package and shows
# pkgfetch's progress, the requests the server saw, the analytics events and
# the verified result.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${FERNCREST_BUILD_DIR:-$root/build/local}")

if [ "${1:-}" != "--inside" ]; then
  flavour=win64 mode=gui
  for arg in "$@"; do
    case $arg in
      --xp) flavour=winxp ;;
      --headless) mode=headless ;;
      -h|--help) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *) echo "unknown argument $arg (see --help)" >&2; exit 2 ;;
    esac
  done
  bash "$root/scripts/bootstrap.sh"
  echo "== configure and build" >&2
  cd "$root"
  # shellcheck source=lib/build.sh
  . "$root/scripts/lib/build.sh"
  ferncrest_build local "$build" || exit 1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- bash "$0" --inside "$build" "$flavour" "$mode"
  fi
  exec unshare --user --map-root-user --net -- bash "$0" --inside "$build" "$flavour" "$mode"
fi

build=$2 flavour=$3 mode=$4
# shellcheck source=lib/wine-env.sh
. "$root/scripts/lib/wine-env.sh"
work=$(mktemp -d)
pids=()
# Under set -e a failing wait would end the trap early and leave Xvfb and the
# wineservers running: every step here may fail.
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ferncrest_env_stop
  rm -rf "$work"
}
trap stop_all EXIT
ferncrest_env_start "$build" >/dev/null || exit 1
if [ "$flavour" = winxp ]; then prefix=$WINEXP_PREFIX; else prefix=$WINE64_PREFIX; fi

if [ "$mode" = gui ]; then
  shots="$build/demo"
  [ "$flavour" = winxp ] && shots="$build/demo-xp"
  set +e
  FERNCREST_BUILD=$build FERNCREST_WINE_RUN="$root/cmake/wine-run.sh" FERNCREST_PREFIX=$prefix \
    /usr/bin/python3 "$root/scripts/lib/installer_gui.py" demo "$shots"
  code=$?
  set -e
  exit $code
fi

package="$build/tests/fixtures/package_ok.exe"
[ -f "$package" ] || { echo "the demo package $package was not built" >&2; exit 1; }
md5=$(md5sum "$package" | cut -d' ' -f1)
size=$(stat -c %s "$package")
release=/software/release/ferncrest/2.1.0.8/ferncrest_setup.exe
mkdir -p "$work/state" "$work/files$(dirname $release)" "$work/files/software/xp/ferncrest" "$work/cache"
cp "$package" "$work/files$release"
cp "$package" "$work/files/software/xp/ferncrest/install.exe"
origin=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["default_download_url"].split("/software/")[0])' "$build/settings.json")
printf '{"rules": {"package": {"set": {"data.downloadUrl": "%s%s", "data.md5": "%s", "data.size": %s}}}}\n' \
  "$origin" "$release" "$md5" "$size" >"$work/state/gateway-control.json"

start_service() {  # start_service NAME COMMAND...
  local name=$1; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q ready "$work/$name.out" 2>/dev/null && return 0; sleep 0.1; done
  echo "$name did not start:" >&2; cat "$work/$name.err" >&2; exit 1
}
services="$root/tests/services"
start_service gateway /usr/bin/python3 "$services/gateway.py" "$build/settings.json" --state "$work/state"
start_service download /usr/bin/python3 "$services/download_server.py" "$build/settings.json" \
  --state "$work/state" --root "$work/files"
start_service collector /usr/bin/python3 "$services/analytics_collector.py" "$build/settings.json" "$work/records.jsonl"

echo "== the package: $(basename "$package"), $size bytes, MD5 $md5, signed by the test publisher"
echo "== pkgfetch under Wine ($flavour prefix)"
set +e
FERNCREST_PREFIX=$prefix "$root/cmake/wine-run.sh" "$build/tools/pkgfetch.exe" --cache "Z:${work//\//\\}\\cache\\" \
  | tee "$work/pkgfetch.out"
code=${PIPESTATUS[0]}
set -e

echo "== what the download server saw"
/usr/bin/python3 - "$work/state/download.jsonl" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    if e["event"] == "request":
        print(f'  {e["method"]:4} {e["path"]}  {e.get("range") or ""}  -> {e["status"]}')
PY
echo "== analytics events of the run"
pid=$(sed -n 's/^pid: //p' "$work/pkgfetch.out" | tr -d '\r')
for _ in $(seq 1 50); do grep -q pSoftDownloadResult "$work/records.jsonl" 2>/dev/null && break; sleep 0.2; done
/usr/bin/python3 - "$work/records.jsonl" "$pid" <<'PY'
import json, sys
try:
    lines = [json.loads(l)["record"] for l in open(sys.argv[1], encoding="utf-8")]
except FileNotFoundError:
    lines = []
for r in lines:
    if str(r.get("pid")) == sys.argv[2] and r.get("event"):
        props = ", ".join(f'{p["name"]}={p["value"]}' for p in r.get("properties", []))
        print(f'  {r["event"]["name"]}  {props}')
PY
got=$(sed -n 's/^md5: //p' "$work/pkgfetch.out" | tr -d '\r')
if [ "$code" -eq 0 ] && [ "$got" = "$md5" ] && cmp -s "$package" "$work/cache/$(basename "$(sed -n 's/^file: //p' "$work/pkgfetch.out" | tr -d '\r' | tr '\\' '/')")"; then
  echo "== demo passed: the package arrived whole, its MD5 and signature verified"
else
  echo "== demo FAILED (pkgfetch exit code $code)"
  exit 1
fi
