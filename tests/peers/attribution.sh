#!/usr/bin/env bash
# The attribution report against the stand-in attribution service on its
# configured address: runs the PeerAttribution tests of unit_service, which
# read the service's request log and script its answers through the state
# folder named by FERNCREST_PEER_ATTRIBUTION_STATE.
#   attribution.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
state="$work/state"
mkdir -p "$state"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

/usr/bin/python3 "$here/../services/attribution.py" "$build/settings.json" --state "$state" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 1 50); do
  grep -q '^ready$' "$work/service.out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready$' "$work/service.out"; then
  echo "attribution service did not start:"
  cat "$work/service.err"
  exit 1
fi

FERNCREST_PEER_ATTRIBUTION_STATE="$state" "$wine_run" "$build/tests/unit_service.exe" \
  --gtest_color=no --gtest_filter='*PeerAttribution*'
status=$?
if [ $status -ne 0 ]; then
  echo "== service diagnostics"
  cat "$work/service.err"
  echo "== request log"
  cat "$state/attribution.jsonl" 2>/dev/null
fi
exit $status
