# The one configure-and-build step of the scripts (sourced):
#   ferncrest_build PRESET BUILD_DIR [--target T ...] [-DNAME=VALUE ...]
# Configures PRESET into BUILD_DIR and builds it (or the targets named); the logs go
# beside the tree (BUILD_DIR.configure.log, BUILD_DIR.build.log). On failure
# it prints the configure log or the build's errors and returns 1.
ferncrest_build() {
  local preset=$1 build=$2
  shift 2
  local target=() defines=()
  while [ $# -gt 0 ]; do
    case $1 in
      --target) target+=(--target "$2"); shift 2 ;;
      *) defines+=("$1"); shift ;;
    esac
  done
  mkdir -p "$(dirname "$build")"
  if ! cmake --preset "$preset" -B "$build" "${defines[@]}" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log" >&2
    return 1
  fi
  if ! cmake --build "$build" "${target[@]}" >"$build.build.log" 2>&1; then
    grep -E -A5 'error|FAILED' "$build.build.log" | head -80 >&2
    echo "build failed (full log: $build.build.log)" >&2
    return 1
  fi
}
