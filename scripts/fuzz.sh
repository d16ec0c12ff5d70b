#!/usr/bin/env bash
# Long fuzzing runs of the parsers (not part of scripts/test.sh, which runs a
# few seconds of each):
#   scripts/fuzz.sh [SECONDS [NAME...]]     default 600 seconds each, every target
# New inputs go to build/fuzz-work/<name>/; crashes to build/fuzz-work/<name>-crashes/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-600}
shift || true
build="$root/build/fuzz"

bash "$root/scripts/bootstrap.sh"
cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERNCREST_SRC="$root/src" -DFERNCREST_GENERATED="$root/build/local/generated" \
  >/dev/null
cmake --build "$build" >/dev/null

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$build"/*_fuzz; do names+=("$(basename "$exe" _fuzz)"); done
fi
status=0
for name in "${names[@]}"; do
  work="$root/build/fuzz-work/$name"
  crashes="$root/build/fuzz-work/$name-crashes"
  mkdir -p "$work" "$crashes"
  echo "== $name: $seconds s"
  if "$build/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=512 \
       -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$root/tests/fuzz/corpus/$name" \
       2>"$root/build/fuzz-work/$name.log"; then
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$root/build/fuzz-work/$name.log" || true
  else
    echo "FAILED: $name (see build/fuzz-work/$name.log and $crashes)"
    status=1
  fi
done
exit $status
