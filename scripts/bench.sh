#!/usr/bin/env bash
# Benchmarks (one run each; never part of CI, no figure is a test).
#
# Download: inside a private network namespace, nginx on the download address
# of settings.json serves a signed package of about 64 MiB, the stand-in
# gateway announces it, and these fetch it:
#   pkgfetch.exe                the installer's own pipeline, two ranges (wine)
#   pkgfetch.exe, 64 KiB build  the same with 64 KiB receives instead of 1024 bytes
#   urlmon_fetch.exe            URLDownloadToFileW under the same wine
#   curl, aria2c -x2 -s2        native, on the host: the machine's limit
#   ferncrest.exe               the real installer's whole installation under
#                               Xvfb: started cold, "立即安装" clicked when the
#                               welcome page shows, until the finished page; the
#                               package is then the stand-in setup program, padded
#                               to the same size and signed, which ends at once
# first without a limit, then with nginx limiting each connection (default
# 2m = 2 MiB/s), where two ranges should reach about twice one connection.
# Prints throughput, the ratios of pkgfetch to each peer and of each row to
# aria2c and to urlmon_fetch, CPU time and peak memory of each process
# (/usr/bin/time -v; for ferncrest.exe its VmHWM over the installation), and
# pkgfetch's own timeline (start-up and query, the final checks).
#
# Start-up: time to first paint of ferncrest.exe beside the bare window
# fixture under the same wine, median of --runs cold starts each (no program
# of ours running in the prefix; the persistent wineserver and wine's own
# services stay up), from the process start until the page's colour is on
# the screen at one client point (the welcome page's install button, the bare
# window's fill), with the gateway answering and with it silent (it takes
# every request and never answers); the peak working set on the first page
# (VmHWM of the Linux process running the exe, after --hold seconds); the
# peak working set over whole installations (welcome page to the product's
# start, the stand-in setup program announced, --install-runs of them); the
# installer's size in the release preset (build/release, the installer
# target only), stripped, by section, with the two archives it embeds.
#
# Size: that last figure alone, without a network or Wine, and what each part
# of the program and of the Kvt.dll it carries costs (our code, libstdc++,
# jsoncpp, zlib and minizip, the C runtime), from their link maps.
#
#   scripts/bench.sh [--size MIB] [--rate RATE] [--keep]   both parts
#   scripts/bench.sh --startup [--runs N] [--install-runs N] [--keep]
#                                                          the start-up part only (default 7 runs, 3 installations)
#   scripts/bench.sh --download [--size MIB] [--rate RATE] [--keep]  the download part only
#   scripts/bench.sh --installer-size                      the size part only
#   FERNCREST_BUILD_DIR=DIR        main build tree (default build/local)
#   FERNCREST_BENCH64K_DIR=DIR     tree configured with 64 KiB receives (default build/bench64k)
#   FERNCREST_RELEASE_DIR=DIR      release preset tree (default build/release)
#   FERNCREST_RSA_PUBLIC_KEY_FILE, FERNCREST_RSA_PRIVATE_KEY_FILE
#                                  the analytics key files the release preset needs
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
services="$root/tests/services"
wine_run="$root/cmake/wine-run.sh"
package_path=/software/bench/ferncrest/install.exe
setup_path=/software/bench/ferncrest/setup.exe

log() { printf 'bench: %s\n' "$*" >&2; }

# --- outside the namespace: build, package, then re-enter ---------------------

prepare() {
  local size_mib=64 rate=2m keep=0 parts=all runs=7 install_runs=3
  while [ $# -gt 0 ]; do
    case $1 in
      --size) size_mib=$2; shift 2 ;;
      --rate) rate=$2; shift 2 ;;
      --keep) keep=1; shift ;;
      --startup) parts=startup; shift ;;
      --download) parts=download; shift ;;
      --installer-size) parts=size; shift ;;
      --runs) runs=$2; shift 2 ;;
      --install-runs) install_runs=$2; shift 2 ;;
      -h|--help) sed -n '2,49p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
  done
  [[ $size_mib =~ ^[1-9][0-9]{0,3}$ ]] || { echo "--size takes a number of MiB (1-9999)" >&2; exit 2; }
  [[ $rate =~ ^[1-9][0-9]{0,9}[kKmM]?$ ]] || { echo "--rate takes an nginx rate such as 2m" >&2; exit 2; }
  [[ $runs =~ ^[1-9][0-9]?$ ]] || { echo "--runs takes a number of cold starts (1-99)" >&2; exit 2; }
  [[ $install_runs =~ ^([1-9]|10)$ ]] || { echo "--install-runs takes a number of installations (1-10)" >&2; exit 2; }

  local build build64k release
  build=$(realpath -m "${FERNCREST_BUILD_DIR:-$root/build/local}")
  build64k=$(realpath -m "${FERNCREST_BENCH64K_DIR:-$root/build/bench64k}")
  release=$(realpath -m "${FERNCREST_RELEASE_DIR:-$root/build/release}")

  bash "$root/scripts/bootstrap.sh"
  cd "$root"
  # shellcheck source=lib/build.sh
  . "$root/scripts/lib/build.sh"
  if [ $parts = size ]; then
    local work
    work=$(mktemp -d /tmp/ferncrest-size.XXXXXX)
    mkdir -p "$(dirname "$release")"
    release_size "$build" "$release" "$work/size.txt"
    print_size "$work/size.txt"
    rm -rf "$work"
    return 0
  fi
  log "configure and build $build"
  ferncrest_build local "$build" || exit 1

  local work
  work=$(mktemp -d /tmp/ferncrest-bench.XXXXXX)
  log "work folder $work"
  [ $parts = download ] || release_size "$build" "$release" "$work/size.txt"

  local receive_note=""
  if [ $parts = startup ]; then
    :
  elif [ -f "$root/tools/pkgfetch/CMakeLists.txt" ]; then
    log "configure and build pkgfetch in $build64k (64 KiB receives)"
    ferncrest_build local "$build64k" --target pkgfetch -DBUILD_TESTING=OFF -DFERNCREST_WORKER_RECEIVE_BYTES=65536 ||
      exit 1
    # A cache entry nobody declared stays UNINITIALIZED: the build ignores it.
    if grep -q '^FERNCREST_WORKER_RECEIVE_BYTES:UNINITIALIZED=' "$build64k/CMakeCache.txt"; then
      receive_note="the build does not know FERNCREST_WORKER_RECEIVE_BYTES: both pkgfetch rows use the default"
      log "warning: $receive_note"
    fi
  else
    log "tools/pkgfetch is not in this tree yet: the pkgfetch rows stay empty"
  fi

  [ $parts = startup ] || make_package "$build" "$work" "$size_mib"

  local args=(--measure "$build" "$build64k" "$work" "$rate" "$keep" "$receive_note" "$parts" "$runs" "$install_runs")
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- bash "$root/scripts/bench.sh" "${args[@]}"
  else
    exec unshare --user --map-root-user --net -- bash "$root/scripts/bench.sh" "${args[@]}"
  fi
}

# The installer as the release preset builds it (the installer target alone),
# stripped, by section, with the sizes of the two archives it embeds; a
# stripped copy of BUILD's, labelled so, when that preset does not build.
release_size() {
  local build=$1 release=$2 out=$3 exe label
  log "configure and build $release (release preset, ferncrest_installer only)"
  # The release preset needs the maker's analytics key files; any 2048-bit
  # pair gives the same size.
  local keys=()
  [ -n "${FERNCREST_RSA_PUBLIC_KEY_FILE:-}" ] && keys+=("-DFERNCREST_RSA_PUBLIC_KEY_FILE=$FERNCREST_RSA_PUBLIC_KEY_FILE")
  [ -n "${FERNCREST_RSA_PRIVATE_KEY_FILE:-}" ] && keys+=("-DFERNCREST_RSA_PRIVATE_KEY_FILE=$FERNCREST_RSA_PRIVATE_KEY_FILE")
  # Its failure is reported below, with the local build measured instead.
  if ferncrest_build release "$release" --target ferncrest_installer "${keys[@]}" 2>/dev/null; then
    exe=$release/ferncrest.exe label="release preset ($(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$release/CMakeCache.txt"))"
  else
    log "the release preset did not build (see $release.configure.log, $release.build.log): measuring a stripped copy of $build/ferncrest.exe"
    exe=$build/ferncrest.exe label="NOT the release preset: a stripped copy of the local build ($( (tail -3 "$release.build.log" "$release.configure.log" 2>/dev/null || true) | tr '\n' ' ' | cut -c1-200))"
    release=$build
  fi
  local stripped
  stripped=$(mktemp /tmp/ferncrest-stripped.XXXXXX.exe)
  i686-w64-mingw32-strip -o "$stripped" "$exe"
  {
    printf 'label\t%s\n' "$label"
    printf 'exe\t%s\n' "$exe"
    printf 'built\t%s\n' "$(stat -c %s "$exe")"
    printf 'stripped\t%s\n' "$(stat -c %s "$stripped")"
    local _index name bytes _vma _lma offset _rest
    i686-w64-mingw32-objdump -h "$stripped" | grep -E '^ +[0-9]+ ' |
      while read -r _index name bytes _vma _lma offset _rest; do
        printf 'section\t%s\t%d\t%d\n' "$name" "$((16#$bytes))" "$((16#$offset))"
      done
    local zip
    for zip in resources/skin.zip resources/kvt.zip; do
      if [ -f "$release/$zip" ]; then printf 'archive\t%s\t%s\n' "$zip" "$(stat -c %s "$release/$zip")"; fi
    done
    # The link maps the build writes (cmake/Installer.cmake).
    local map
    for map in "$release/ferncrest.map" "$release/kvt/Kvt.map"; do
      if [ -f "$map" ]; then printf 'map\t%s\n' "$map"; fi
    done
  } >"$out"
  rm -f "$stripped"
}

# print_size SIZE_FILE: the figures release_size wrote, and the parts of the
# program and of Kvt.dll from their link maps.
print_size() {
  python3 - "$1" <<'PY'
import sys

size = {"section": [], "archive": [], "map": []}
for line in open(sys.argv[1], encoding="utf-8"):
    key, *rest = line.rstrip("\n").split("\t")
    if key in size:
        size[key].append(rest)
    else:
        size[key] = rest[0]
stripped = int(size["stripped"])
print()
print(f"== installer size: {size['label']}")
print(f"   {size['exe']}: {int(size['built'])} bytes as built, {stripped} bytes stripped "
      f"({stripped / 1024:.0f} KiB)")
for name, n, offset in size["section"]:
    if int(offset) == 0:
        print(f"   {name:10} {int(n):9d}  (zero-filled at load, not in the file)")
    else:
        print(f"   {name:10} {int(n):9d}  {int(n) / stripped * 100:5.1f} %")
for name, n in size["archive"]:
    print(f"   in .rsrc: {name:18} {int(n):9d}  {int(n) / stripped * 100:5.1f} %")
PY
  local map
  for map in $(sed -n 's/^map\t//p' "$1"); do
    echo
    echo "== by origin, from $map (the input sections the linker kept)"
    python3 "$root/scripts/lib/map_sizes.py" "$map" --top 15
  done
}

# The test package (a real signed program, version 2.1.0.8) with incompressible
# bytes appended up to the size, then signed with the build's test certificate,
# so the signature covers them and pkgfetch accepts the file.
make_package() {
  local build=$1 work=$2 size_mib=$3
  [ "$(stat -c %s "$build/tests/fixtures/package_unsigned.exe")" -lt $((size_mib << 20)) ] ||
    log "the package program alone is larger than --size: $(stat -c %s "$build/tests/fixtures/package_unsigned.exe") bytes"
  padded_signed "$build" "$build/tests/fixtures/package_unsigned.exe" "$work/www$package_path" "$size_mib" 64
  md5sum "$work/www$package_path" | cut -d' ' -f1 >"$work/package.md5"
  stat -c %s "$work/www$package_path" >"$work/package.size"
  # The package the real installer runs: the stand-in setup program (it ends
  # at once with 0) padded to the same size and signed the same way.
  padded_signed "$build" "$build/tests/fixtures/fake_setup_unsigned.exe" "$work/www$setup_path" "$size_mib" 65
  md5sum "$work/www$setup_path" | cut -d' ' -f1 >"$work/setup.md5"
  stat -c %s "$work/www$setup_path" >"$work/setup.size"
}

# padded_signed BUILD BASE OUT MIB SEED: BASE with seeded random bytes
# appended to about MIB MiB, signed with the test certificate, as OUT.
padded_signed() {
  local build=$1 base=$2 out=$3 size_mib=$4 seed=$5
  [ -f "$base" ] || { echo "no $base: the build did not make the test programs" >&2; exit 1; }
  mkdir -p "$(dirname "$out")"
  cp "$base" "$out"
  python3 - "$out" "$size_mib" "$seed" <<'PY'
import os, random, sys
path, size = sys.argv[1], int(sys.argv[2]) << 20
generator = random.Random(int(sys.argv[3]))
left = size - os.path.getsize(path) - 4096   # room for the signature
with open(path, "ab") as f:
    while left > 0:
        piece = min(left, 1 << 20)
        f.write(generator.randbytes(piece))
        left -= piece
PY
  local signer
  signer=$(command -v osslsigncode) || { echo "osslsigncode missing: run scripts/bootstrap.sh" >&2; exit 1; }
  "$root/cmake/sign-file.sh" "$signer" "$build/certs/test.crt" "$build/certs/test.key" "$out"
}

# --- inside the namespace -------------------------------------------------------

service_pids=()
nginx_pid=""

wait_ready() {  # wait_ready FILE NAME: the service printed ready (10 s at most)
  local _
  for _ in $(seq 1 100); do
    grep -q '^ready$' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$2 did not start:" >&2
  cat "${1%.out}.err" >&2 2>/dev/null || true
  return 1
}

start_nginx() {  # start_nginx RATE|""
  local extra=()
  [ -n "$1" ] && extra=(--limit-rate "$1")
  python3 "$services/nginx_server.py" "$build/settings.json" --root "$work/www" \
    --state "$work/nginx-${1:-none}" "${extra[@]}" >"$work/nginx.out" 2>"$work/nginx.err" &
  nginx_pid=$!
  wait_ready "$work/nginx.out" nginx
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}

cleanup() {
  stop_nginx
  local pid
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${service_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  ferncrest_env_stop
  if [ "$keep" = 1 ]; then log "kept $work"; else rm -rf "$work"; fi
}

windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
unix_path() { local p=${1#[Zz]:}; p=${p//\\//}; printf '%s' "$p"; }

# run_one PHASE NAME FILE COMMAND...: runs COMMAND under /usr/bin/time, checks
# that FILE (or, for pkgfetch, the file it names) is the package, and appends
# one line to results.tsv.
run_one() {
  local phase=$1 name=$2 file=$3; shift 3
  local t0 t1 rc=0 status=ok note=""
  rm -f "$file"
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" </dev/null >"$work/run.out" 2>"$work/run.err" || rc=$?
  t1=$(date +%s%N)
  tr -d '\r' <"$work/run.out" >"$work/run.txt"
  if [[ $name == pkgfetch* ]]; then
    local named
    named=$(sed -n 's/^file: //p' "$work/run.txt" | tail -n 1)
    [ -n "$named" ] && file=$(unix_path "$named")
    grep -qx 'signature: ok' "$work/run.txt" || note="no 'signature: ok'"
    grep -qx "md5: $package_md5" "$work/run.txt" || note="${note:+$note; }md5 line differs"
  fi
  if [ $rc -ne 0 ]; then
    status=failed; note="${note:+$note; }exit code $rc"
  elif [ ! -f "$file" ] || [ "$(md5sum <"$file" | cut -d' ' -f1)" != "$package_md5" ]; then
    status=failed; note="${note:+$note; }the file is not the package"
  elif [ -n "$note" ]; then
    status=failed
  elif grep -q '^timeline: ' "$work/run.txt"; then
    note=$(sed -n 's/^timeline: //p' "$work/run.txt" | tail -n 1)
  elif grep -q '^milliseconds: ' "$work/run.txt"; then
    note="download call $(sed -n 's/^milliseconds: //p' "$work/run.txt") ms"
  fi
  [ $status = failed ] && { log "$phase / $name failed: $note"; sed 's/^/  | /' "$work/run.txt" "$work/run.err" | tail -20 >&2; }
  local user sys rss
  user=$(sed -n 's/^\s*User time (seconds): //p' "$work/time.txt")
  sys=$(sed -n 's/^\s*System time (seconds): //p' "$work/time.txt")
  rss=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$phase" "$name" "$status" "$package_size" \
    "$(( (t1 - t0) / 1000000 ))" "${user:-0}" "${sys:-0}" "${rss:-0}" "$note" >>"$work/results.tsv"
  rm -f "$file"
}

skip_one() {  # skip_one PHASE NAME NOTE
  printf '%s\t%s\tn/a\t0\t0\t0\t0\t0\t%s\n' "$1" "$2" "$3" >>"$work/results.tsv"
}

run_phase() {  # run_phase LABEL RATE|""
  local phase=$1 rate=$2
  log "phase: $phase"
  start_nginx "$rate"
  local name tree n=0
  for name in "pkgfetch (1024 B receives)" "pkgfetch (64 KiB receives)"; do
    n=$((n + 1))
    tree=$build; [ $n = 2 ] && tree=$build64k
    if [ ! -f "$tree/tools/pkgfetch.exe" ]; then
      skip_one "$phase" "$name" "$tree/tools/pkgfetch.exe not built"
      continue
    fi
    local cache="$work/cache-$n-${rate:-none}"
    mkdir -p "$cache"
    run_one "$phase" "$name" "$cache/none" \
      "$wine_run" "$tree/tools/pkgfetch.exe" --cache "$(windows_path "$cache")\\"
    rm -rf "$cache"
  done
  run_one "$phase" "urlmon_fetch (wine)" "$work/urlmon.exe" \
    "$wine_run" "$build/tests/fixtures/urlmon_fetch.exe" "$url" "$(windows_path "$work/urlmon.exe")"
  run_one "$phase" "curl (host)" "$work/curl.exe" curl -sS --fail --noproxy '*' -o "$work/curl.exe" "$url"
  run_one "$phase" "aria2c -x2 -s2 (host)" "$work/aria2c.exe" \
    aria2c -x2 -s2 --min-split-size=1M --file-allocation=none --allow-overwrite=true \
      --auto-file-renaming=false --disable-ipv6=true --console-log-level=warn --summary-interval=0 \
      --no-conf=true -d "$work" -o aria2c.exe "$url"
  run_installer "$phase"
  stop_nginx
}

# announce URL MD5 SIZE: what the stand-in gateway offers as the package.
announce() {
  python3 - "$work/gateway/gateway-control.json" "$1" "$2" "$3" <<'PY'
import json, os, sys
path, url, md5, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
doc = {"rules": {"package": {"set": {"data.downloadUrl": url, "data.md5": md5, "data.size": size}}}}
with open(path + ".new", "w") as f:
    json.dump(doc, f)
os.replace(path + ".new", path)
PY
}

# run_installer PHASE: the real installer's whole installation of the setup
# package, one row: wall = process start to the finished page, max RSS = the
# installer process's VmHWM then.
run_installer() {
  local phase=$1 name="ferncrest.exe (installation)"
  if [ ! -f "$build/ferncrest.exe" ]; then
    skip_one "$phase" "$name" "$build/ferncrest.exe not built"
    return 0
  fi
  announce "$setup_url" "$(cat "$work/setup.md5")" "$(cat "$work/setup.size")"
  local rc=0
  rm -f "$work/install.json"
  FERNCREST_BUILD=$build FERNCREST_WINE_RUN="$wine_run" \
    /usr/bin/python3 "$root/scripts/lib/installer_gui.py" install "$work/install.json" \
    >"$work/install.out" 2>&1 || rc=$?
  announce "$url" "$package_md5" "$package_size"
  python3 - "$work/install.json" "$phase" "$name" "$(cat "$work/setup.size")" "$rc" >>"$work/results.tsv" <<'PY'
import json, sys
path, phase, name, size, rc = sys.argv[1:6]
try:
    doc = json.load(open(path, encoding="utf-8"))
except (OSError, ValueError):
    doc = {"ok": False, "error": "no result"}
if doc.get("ok"):
    note = (f"welcome page at {doc['welcome_s']:.2f} s, clicked at {doc['click_s']:.2f} s, "
            f"finished page {doc['after_click_s']:.2f} s after the click; max RSS = VmHWM")
    fields = [phase, name, "ok", size, str(round(doc["finished_s"] * 1000)), "0", "0", str(doc.get("VmHWM", 0)), note]
else:
    fields = [phase, name, "failed", size, "0", "0", "0", "0", f"{doc.get('error', 'failed')} (exit code {rc})"]
print("\t".join(fields))
PY
  if grep -q $'\tfailed\t' <(tail -n 1 "$work/results.tsv"); then
    log "$phase / $name failed"
    tail -20 "$work/install.out" >&2
  fi
}

measure() {
  build=$1 build64k=$2 work=$3 rate=$4 keep=$5 receive_note=$6 parts=$7 runs=$8 install_runs=${9:-3}
  # shellcheck source=lib/wine-env.sh
  . "$root/scripts/lib/wine-env.sh"
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  ferncrest_env_start "$build"
  export FERNCREST_PREFIX="$WINE64_PREFIX"
  [ "$parts" = startup ] || download_part
  stop_services
  [ "$parts" = download ] || startup_part
}

stop_services() {
  local pid
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${service_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  service_pids=()
}

# First paint, memory (scripts/lib/installer_gui.py starts the gateway, its
# fallback, the download server and the collector itself) and the size.
startup_part() {
  log "start-up: $runs cold starts of each program per gateway case"
  FERNCREST_BUILD=$build FERNCREST_WINE_RUN="$wine_run" \
    /usr/bin/python3 "$root/scripts/lib/installer_gui.py" startup "$work/startup.json" --runs "$runs" >&2 ||
    { log "the start-up measurement failed"; return 1; }
  log "peak working set: $install_runs whole installations"
  FERNCREST_BUILD=$build FERNCREST_WINE_RUN="$wine_run" \
    /usr/bin/python3 "$root/scripts/lib/installer_gui.py" installation "$work/installation.json" \
    --runs "$install_runs" >&2 || log "the installation measurement failed"
  python3 - "$work/startup.json" "$(nproc)" <<'PY'
import json, statistics, sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
print()
print(f"== first paint: process start until the page's colour is on the screen ({doc['wine']}, {sys.argv[2]} CPUs)")
print(f"median of {doc['runs']} cold starts each, alternating (a first start of each before them not counted);")
print("cold: no program of ours in the prefix; the persistent wineserver and wine's services stay up")
print(f"{'':22} {'bare ms':>9} {'ferncrest ms':>13} {'ratio':>7} {'ferncrest min-max':>18}  gateway saw")
for case, data in doc["cases"].items():
    rows = [r for r in data["rows"] if r["counted"]]
    bare = [r["first_paint_ms"] for r in rows if r["kind"] == "bare"]
    mine = [r["first_paint_ms"] for r in rows if r["kind"] == "ferncrest"]
    b, m = statistics.median(bare), statistics.median(mine)
    kinds = ", ".join(data["gateway_kinds"]) or "nothing"
    per_run = data["gateway_requests"] / (doc["runs"] + 1)
    print(f"{case:22} {b:9.0f} {m:13.0f} {m / b:7.2f} {min(mine):8.0f}-{max(mine):<9.0f}  "
          f"{per_run:.1f} requests a run ({kinds})")
own = [r["self_reported_ms"] for c in doc["cases"].values() for r in c["rows"]
       if r["counted"] and "self_reported_ms" in r]
if own:
    print(f"(the bare window's own count from its Windows process creation to its first WM_PAINT: "
          f"median {statistics.median(own):.0f} ms)")
ended = {r["ended"] for c in doc["cases"].values() for r in c["rows"]}
if ended != {"clean"}:
    print(f"note: some runs had to be killed ({sorted(ended)})")

print()
print(f"== peak working set on the first page, after {doc['hold_s']:.0f} s (VmHWM of the Linux process")
print("   running the exe: its image, wine's loader, ntdll and the builtin DLLs it loaded, heaps and")
print("   stacks, shared libraries' resident pages included; the wineserver and wine's services not)")
for case, data in doc["cases"].items():
    rows = [r for r in data["rows"] if r["counted"]]
    parts = []
    for kind in ("ferncrest", "bare"):
        hwm = [r["VmHWM"] for r in rows if r["kind"] == kind and "VmHWM" in r]
        rss = [r["VmRSS"] for r in rows if r["kind"] == kind and "VmRSS" in r]
        if hwm:
            parts.append(f"{kind} {statistics.median(hwm) / 1024:.1f} MiB (now {statistics.median(rss) / 1024:.1f})")
    print(f"{case:22} " + ";  ".join(parts))

PY
  [ -f "$work/installation.json" ] && python3 - "$work/installation.json" <<'PY'
import json, statistics, sys

doc = json.load(open(sys.argv[1], encoding="utf-8"))
rows = doc["rows"]
hwm = [r["VmHWM"] for r in rows if "VmHWM" in r]
print()
print(f"== peak working set over a whole installation (VmHWM, the same process; {len(rows)} runs:")
print("   welcome page, install, download, the stand-in setup program, finished page, product start)")
if hwm:
    print(f"median {statistics.median(hwm) / 1024:.1f} MiB, max {max(hwm) / 1024:.1f} MiB"
          + ("" if all(r["exit_code"] == 0 and r["setup_runs"] == 1 for r in rows)
             else "  (note: not every run installed: " + repr(rows) + ")"))
PY
  print_size "$work/size.txt"
}

download_part() {
  package_md5=$(cat "$work/package.md5")
  package_size=$(cat "$work/package.size")
  local host
  host=$(python3 -c 'import json,sys,urllib.parse as u; p=u.urlsplit(json.load(open(sys.argv[1]))["default_download_url"]); print(p.hostname + (":%d" % p.port if p.port else ""))' "$build/settings.json")
  url="http://$host$package_path"
  setup_url="http://$host$setup_path"

  mkdir -p "$work/gateway"
  python3 - "$work/gateway/gateway-control.json" "$url" "$package_md5" "$package_size" <<'PY'
import json, sys
path, url, md5, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
doc = {"rules": {"package": {"set": {"data.downloadUrl": url, "data.md5": md5, "data.size": size}}}}
json.dump(doc, open(path, "w"))
PY
  python3 "$services/analytics_collector.py" "$build/settings.json" "$work/analytics.jsonl" \
    >"$work/analytics.out" 2>"$work/analytics.err" &
  service_pids+=($!)
  python3 "$services/gateway.py" "$build/settings.json" --state "$work/gateway" \
    >"$work/gateway.out" 2>"$work/gateway.err" &
  service_pids+=($!)
  python3 "$services/gateway.py" "$build/settings.json" --state "$work/gateway" \
    --address "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["gateway_fallback_ip"])' "$build/settings.json")" \
    >"$work/fallback.out" 2>"$work/fallback.err" &
  service_pids+=($!)
  wait_ready "$work/analytics.out" "analytics collector"
  wait_ready "$work/gateway.out" gateway
  wait_ready "$work/fallback.out" "gateway (fallback address)"

  : >"$work/results.tsv"
  run_phase "no limit" ""
  run_phase "nginx limit_rate $rate per connection" "$rate"

  python3 - "$work/results.tsv" "$package_size" "$url" "$(nginx -v 2>&1 | sed 's/^nginx version: //')" \
    "$(wine --version 2>/dev/null)" "$receive_note" <<'PY'
import sys

path, size, url, nginx, wine, note = sys.argv[1:7]
rows = [line.rstrip("\n").split("\t") for line in open(path, encoding="utf-8") if line.strip()]
MIB = 1 << 20
print()
print(f"package {int(size)} bytes ({int(size) / MIB:.1f} MiB, signed) from {url}; {nginx}; {wine}")
print("wall s: the whole process, start-up included; MiB/s = package / wall s; the last two columns:")
print("throughput of pkgfetch (1024 B receives, 64 KiB receives) divided by that of the row")
if note:
    print(f"note: {note}")
phases = []
for row in rows:
    if row[0] not in phases:
        phases.append(row[0])


def rate(row):
    if row[2] != "ok" or int(row[4]) <= 0:
        return None
    return int(row[3]) / MIB / (int(row[4]) / 1000)


summary = []
for phase in phases:
    mine = [r for r in rows if r[0] == phase]
    by_name = {r[1]: r for r in mine}
    base = rate(by_name.get("pkgfetch (1024 B receives)", ["", "", "n/a", "0", "0"]))
    fast = rate(by_name.get("pkgfetch (64 KiB receives)", ["", "", "n/a", "0", "0"]))
    aria = rate(by_name.get("aria2c -x2 -s2 (host)", ["", "", "n/a", "0", "0"]))
    urlmon = rate(by_name.get("urlmon_fetch (wine)", ["", "", "n/a", "0", "0"]))
    print()
    print(f"== {phase}")
    print(f"{'':30} {'MiB/s':>8} {'wall s':>8} {'CPU s':>8} {'max RSS':>8} {'pkgfetch':>9} {'64K':>9} {'this':>8} {'this':>8}")
    print(f"{'':30} {'':>8} {'':>8} {'usr+sys':>8} {'MiB':>8} {'/ this':>9} {'/ this':>9} {'/ aria2c':>8} {'/ urlmon':>8}")
    for r in mine:
        name, status = r[1], r[2]
        mibs = rate(r)
        if status == "n/a":
            print(f"{name:28} {'n/a':>8}   ({r[8]})")
            continue
        ratio = lambda top: f"{top / mibs:9.2f}" if top and mibs else f"{'n/a':>9}"
        versus = lambda peer: f"{mibs / peer:8.2f}" if peer and mibs else f"{'n/a':>8}"
        cpu = float(r[5]) + float(r[6])
        speed = f"{mibs:8.1f}" if mibs else f"{'failed':>8}"
        cpu_text = f"{'-':>8}" if name.startswith("ferncrest") else f"{cpu:8.2f}"
        print(f"{name:30} {speed} {int(r[4]) / 1000:8.2f} {cpu_text} {int(r[7]) / 1024:8.1f} {ratio(base)} {ratio(fast)}"
              f" {versus(aria)} {versus(urlmon)}" + (f"   ({r[8]})" if r[8] else ""))
    if base and fast:
        summary.append(f"{phase}: 64 KiB receives give {fast / base:.2f} times the throughput of 1024-byte receives")
    whole = rate(by_name.get("ferncrest.exe (installation)", ["", "", "n/a", "0", "0"]))
    for label, mine_rate in (("pkgfetch (1024 B receives)", base), ("ferncrest.exe whole installation", whole)):
        if mine_rate and aria and urlmon:
            summary.append(f"{phase}: {label} reaches {mine_rate / aria:.2f} times aria2c -x2 -s2 "
                           f"and {mine_rate / urlmon:.2f} times URLDownloadToFileW")
    one = rate(by_name.get("curl (host)", ["", "", "n/a", "0", "0"]))
    two = rate(by_name.get("aria2c -x2 -s2 (host)", ["", "", "n/a", "0", "0"]))
    if one and two and phase != "no limit":
        line = f"{phase}: two connections (aria2c) reach {two / one:.2f} times one (curl)"
        if base:
            line += f"; pkgfetch's two ranges {base / one:.2f} times"
        summary.append(line)
if summary:
    print()
    for line in summary:
        print(line)
PY
}

if [ "${1:-}" = "--measure" ]; then
  shift
  measure "$@"
else
  prepare "$@"
fi
