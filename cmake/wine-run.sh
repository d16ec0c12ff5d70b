#!/usr/bin/env bash
# Runs a Windows executable under wine in the prefix named by FERNCREST_PREFIX
# (a folder of the build tree made by scripts/test.sh), without wine's debug noise.
set -u
: "${FERNCREST_PREFIX:?FERNCREST_PREFIX names the wine prefix to run in}"
export WINEPREFIX="$FERNCREST_PREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/.arch32" ] && export WINEARCH=win32
exec wine "$@"
