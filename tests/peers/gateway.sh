#!/usr/bin/env bash
# The package and channel fetches against the stand-in gateway: one instance
# on the gateway address, one on the fallback address, sharing a state folder
# (control file and request log) that the tests find in
# FERNCREST_PEER_GATEWAY_STATE.
#   gateway.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

read -r gateway fallback < <(/usr/bin/python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))
print(s["gateway_host"], s["gateway_fallback_ip"])' "$build/settings.json")

mkdir -p "$work/state"
for address in "$gateway" "$fallback"; do
  /usr/bin/python3 "$here/../services/gateway.py" "$build/settings.json" --address "$address" \
    --state "$work/state" >"$work/$address.out" 2>"$work/$address.err" &
  pids+=($!)
done
for address in "$gateway" "$fallback"; do
  for _ in $(seq 1 100); do grep -q ready "$work/$address.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/$address.out" || { echo "gateway on $address did not start:"; cat "$work/$address.err"; exit 1; }
done

state="Z:${work//\//\\}\\state"
FERNCREST_PEER_GATEWAY_STATE="$state" \
  "$wine_run" "$build/tests/unit_service.exe" --gtest_filter='PeerGateway*:ServerInfo*'
code=$?
[ $code -eq 0 ] || { echo "--- gateway diagnostics"; tail -n 20 "$work"/*.err; }
exit $code
