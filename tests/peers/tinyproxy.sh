#!/usr/bin/env bash
# The TCP client's proxy tunnel against Debian's tinyproxy on loopback: one
# instance that tunnels to any port, one with basic authentication that
# answers 407. Runs the PeerTinyproxy tests of unit_net against them.
#   tinyproxy.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
open_address=127.0.0.20 auth_address=127.0.0.21 port=8888
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# No ConnectPort line: CONNECT is allowed to every port.
write_config() {  # write_config FILE ADDRESS [EXTRA LINE]
  {
    echo "Port $port"
    echo "Listen $2"
    echo "Timeout 30"
    echo "MaxClients 20"
    echo "Allow 127.0.0.0/8"
    echo "LogLevel Info"
    echo "DisableViaHeader Yes"
    [ $# -ge 3 ] && echo "$3"
  } >"$1"
}
write_config "$work/open.conf" $open_address
write_config "$work/auth.conf" $auth_address "BasicAuth ferncrest s3cret-$RANDOM"

for name in open auth; do
  /usr/bin/tinyproxy -d -c "$work/$name.conf" >"$work/$name.out" 2>&1 &
  pids+=($!)
done

listening() { ss -H -tln "sport = :$port" 2>/dev/null | grep -q "$1:$port"; }
for _ in $(seq 1 50); do
  listening $open_address && listening $auth_address && break
  sleep 0.1
done
for address in $open_address $auth_address; do
  if ! listening $address; then
    echo "tinyproxy did not start on $address:"
    cat "$work"/*.out
    exit 1
  fi
done

FERNCREST_PEER_TINYPROXY=$open_address:$port FERNCREST_PEER_TINYPROXY_AUTH=$auth_address:$port \
  "$wine_run" "$build/tests/unit_net.exe" --gtest_color=no --gtest_filter='PeerTinyproxy.*'
rc=$?
[ $rc -eq 0 ] || { echo "tinyproxy logs:"; cat "$work"/*.out; }
exit $rc
