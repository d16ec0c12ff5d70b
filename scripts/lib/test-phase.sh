#!/usr/bin/env bash
# Runs inside the private network namespace made by scripts/test.sh:
#   test-phase.sh BUILD [CTEST ARGS...]
set -uo pipefail
build=$1; shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
trap ferncrest_env_stop EXIT
trap 'exit 130' INT TERM

ferncrest_env_start "$build" || exit 1

jobs=$(nproc)
ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@"
status=$?

# The runners' own summaries, one block per suite.
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  echo
  echo "== suite summaries"
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
    /^\[==========\] [0-9]+ tests? from .* ran/ { print name ": " substr($0, 14) }
    /^\[  PASSED  \]/ { print name ": " $0 }
    /^\[  FAILED  \] [0-9]+ tests?, listed below/ { print name ": " $0 }
    /^\[  SKIPPED \] [0-9]+ tests?,/ { print name ": " $0 }
  ' "$log"
fi
exit $status
