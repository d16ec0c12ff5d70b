#!/usr/bin/env bash
# Runs a Windows executable under wine in the prefix named by FERNCREST_PREFIX
# (a folder of the build tree made by scripts/test.sh), without wine's debug noise.
# FERNCREST_DLLOVERRIDES adds entries to WINEDLLOVERRIDES (e.g. "version=n,b",
# for the DLL planting tests).
set -u
: "${FERNCREST_PREFIX:?FERNCREST_PREFIX names the wine prefix to run in}"
export WINEPREFIX="$FERNCREST_PREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=${FERNCREST_DLLOVERRIDES:+;$FERNCREST_DLLOVERRIDES}"
[ -f "$WINEPREFIX/.arch32" ] && export WINEARCH=win32
exec wine "$@"
