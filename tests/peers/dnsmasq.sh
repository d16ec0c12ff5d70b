#!/usr/bin/env bash
# The own resolver against Debian's dnsmasq on loopback: A records from a hosts
# file of our own, a CNAME from --cname, no upstream server, no other
# interface. Runs the Peer* tests of unit_net against it.
#   dnsmasq.sh BUILD WINE_RUNNER
set -uo pipefail
build=$1 wine_run=$2
address=127.0.0.52
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

{
  echo "192.0.2.7 target.ferncrest.test"
  echo "192.0.2.9 target.ferncrest.test"
  for i in $(seq 1 25); do echo "198.51.100.$i many.ferncrest.test"; done
} >"$work/hosts"

/usr/sbin/dnsmasq --no-daemon --conf-file=/dev/null --no-resolv --no-hosts --addn-hosts="$work/hosts" \
  --cname=alias.ferncrest.test,target.ferncrest.test --local=/ferncrest.test/ \
  --listen-address=$address --bind-interfaces --port=53 --user=root --pid-file="$work/dnsmasq.pid" \
  --log-facility=- >"$work/dnsmasq.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 50); do
  ss -H -uln "sport = :53" 2>/dev/null | grep -q "$address:53" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! ss -H -uln "sport = :53" 2>/dev/null | grep -q "$address:53"; then
  echo "dnsmasq did not start:"
  cat "$work/dnsmasq.out"
  exit 1
fi

FERNCREST_PEER_DNSMASQ=$address "$wine_run" "$build/tests/unit_net.exe" --gtest_color=no --gtest_filter='PeerDnsmasq.*'
rc=$?
[ $rc -eq 0 ] || { echo "dnsmasq log:"; cat "$work/dnsmasq.out"; }
exit $rc
