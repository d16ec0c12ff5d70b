#!/usr/bin/env bash
# The one test command: installs what is missing, configures and builds the
# local preset, then runs every suite (unit suites under wine in a 64-bit and a
# Windows XP prefix, the portable core natively with sanitizers, the import
# check) inside a private network namespace with only loopback.
#
#   scripts/test.sh [CTEST ARGS...]      e.g. scripts/test.sh -R unit_util
#   FERNCREST_BUILD_DIR=DIR              build tree to use (default build/local)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${FERNCREST_BUILD_DIR:-$root/build/local}")

bash "$root/scripts/bootstrap.sh"

echo "== configure and build" >&2
cd "$root"
# shellcheck source=lib/build.sh
. "$root/scripts/lib/build.sh"
ferncrest_build local "$build" || exit 1
grep -i 'warning' "$build.build.log" | head -20 >&2 || true

echo "== tests (private network namespace)" >&2
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- bash "$root/scripts/lib/test-phase.sh" "$build" "$@"
else
  exec unshare --user --map-root-user --net -- bash "$root/scripts/lib/test-phase.sh" "$build" "$@"
fi
