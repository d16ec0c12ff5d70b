#!/usr/bin/env bash
# netprobe.exe under wine against real servers on loopback: Python's HTTP
# server for HEAD and GET, a small form receiver for POST, dnsmasq for DNS.
#   netprobe.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
probe="$build/tools/netprobe.exe"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

wait_port() {  # wait_port ADDR PORT PROTO
  for _ in $(seq 1 50); do
    if [ "$3" = udp ]; then ss -uln | grep -q "$1:$2 " && return 0
    else ss -tln | grep -q "$1:$2 " && return 0; fi
    sleep 0.1
  done
  return 1
}

mkdir -p "$work/www/pkg"
printf 'ferncrest package bytes\n' >"$work/www/pkg/file.bin"
(cd "$work/www" && exec python3 -m http.server --bind 127.0.0.7 80 >/dev/null 2>&1) &
pids+=($!)
python3 - "$work/posted" <<'PY' >/dev/null 2>&1 &
import http.server, sys
out = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        open(out, "wb").write(self.headers["Content-Type"].encode() + b"\n" + body)
        answer = b'{"code":0}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *a): pass
http.server.HTTPServer(("127.0.0.5", 80), Handler).serve_forever()
PY
pids+=($!)
printf '127.0.0.7 downloads.ferncrest.test\n' >"$work/hosts"
dnsmasq --no-daemon --no-resolv --no-hosts --addn-hosts="$work/hosts" --listen-address=127.0.0.9 \
  --bind-interfaces --port=53 --pid-file="$work/dnsmasq.pid" >/dev/null 2>&1 &
pids+=($!)
wait_port 127.0.0.7 80 tcp && wait_port 127.0.0.5 80 tcp && wait_port 127.0.0.9 53 udp || fail "servers did not start"

out=$("$wine_run" "$probe" get http://127.0.0.7/pkg/file.bin) || fail "get: $out"
echo "$out" | grep -qx "status: 200" || fail "get status: $out"
echo "$out" | grep -qx "length: 24" || fail "get length: $out"
echo "$out" | grep -q "^ferncrest package bytes" || fail "get body: $out"

out=$("$wine_run" "$probe" head http://127.0.0.7:80/pkg/file.bin) || fail "head: $out"
echo "$out" | grep -qx "status: 200" || fail "head status: $out"
echo "$out" | grep -qi "^header: content-length: 24" || fail "head header: $out"

out=$("$wine_run" "$probe" post http://127.0.0.5/report b=2 a=1) || fail "post: $out"
echo "$out" | grep -q '{"code":0}' || fail "post answer: $out"
grep -q 'name="a"' "$work/posted" && grep -q 'name="b"' "$work/posted" || fail "post form: $(cat "$work/posted")"

out=$("$wine_run" "$probe" dns 127.0.0.9 downloads.ferncrest.test) || fail "dns: $out"
echo "$out" | grep -qx "address: 127.0.0.7" || fail "dns answer: $out"

out=$("$wine_run" "$probe" proxy http://127.0.0.7/pkg/file.bin) || fail "proxy: $out"
echo "$out" | grep -qx "proxy: direct" || fail "proxy without settings: $out"

out=$("$wine_run" "$probe" get http://127.0.0.8/nothing-listens)
[ $? -eq 1 ] || fail "a refused connection must exit 1: $out"
echo "$out" | grep -q "^error: " || fail "refused: $out"
echo "netprobe: head, get, post, dns, proxy and a refused connection behave"
