# Sourced by the scripts that run wine inside the private network namespace:
# loopback up, a virtual display, the build tree's wine prefixes, and a
# cleanup that leaves no wineserver or Xvfb behind.
#
#   ferncrest_env_start BUILD   (sets DISPLAY, WINE64_PREFIX, WINEXP_PREFIX, WINEDPI_PREFIX)
#   ferncrest_env_stop

FERNCREST_PREFIX_STAMP="ferncrest-prefix-5"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export RES_OPTIONS="timeout:1 attempts:1"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY

_ferncrest_xvfb_pid=""

_ferncrest_wine() {  # _ferncrest_wine PREFIX COMMAND...  (no output reaches our pipes)
  local prefix=$1; shift
  if [ -f "$prefix/.arch32" ]; then
    WINEPREFIX="$prefix" WINEARCH=win32 "$@" </dev/null >>"$prefix.log" 2>&1
  else
    WINEPREFIX="$prefix" "$@" </dev/null >>"$prefix.log" 2>&1
  fi
}

_ferncrest_make_prefix() {  # _ferncrest_make_prefix PREFIX win64|winxp|win64dpi
  local prefix=$1 flavour=$2
  if [ -f "$prefix/$FERNCREST_PREFIX_STAMP" ]; then return 0; fi
  echo "making the $flavour wine prefix (once per build tree)" >&2
  rm -rf "$prefix" "$prefix.log"
  mkdir -p "$prefix"
  if [ "$flavour" = winxp ]; then
    touch "$prefix/.arch32"
  fi
  _ferncrest_wine "$prefix" wineboot -i
  if [ "$flavour" = winxp ]; then
    _ferncrest_wine "$prefix" wine winecfg -v winxp
  fi
  # Tahoma and the other wine fonts, and the CJK families the skin asks for.
  # Every program runs in the product's locale (zh_CN, code page 936), where
  # wine knows WenQuanYi Micro Hei only by its Chinese family name.
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  # The value goes in through a UTF-16 registry file: a Chinese argument on
  # wine's command line would depend on the caller's locale being installed.
  local reg="$prefix.fonts.reg" paths=('Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes')
  [ "$flavour" != winxp ] && paths+=('Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\FontSubstitutes')
  {
    printf 'Windows Registry Editor Version 5.00\r\n'
    for path in "${paths[@]}"; do
      printf '\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n' "$path"
      printf '"%s"="文泉驿微米黑"\r\n' "Microsoft YaHei" "SimHei"
    done
  } | { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$reg"
  _ferncrest_wine "$prefix" wine regedit /S "Z:${reg//\//\\}"
  # A crashing test prints winedbg's backtrace and ends, instead of waiting
  # on a crash dialog that nobody closes.
  _ferncrest_wine "$prefix" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  # A 144-dpi display (150 %), for the windows' scaling.
  if [ "$flavour" = win64dpi ]; then
    _ferncrest_wine "$prefix" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f
  fi
  _ferncrest_wine "$prefix" wineserver -w
  # The prefix's wine version, so a changed wine makes a new prefix.
  wine --version >"$prefix/$FERNCREST_PREFIX_STAMP" 2>/dev/null || touch "$prefix/$FERNCREST_PREFIX_STAMP"
}

_ferncrest_start_xvfb() {
  local n
  for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      _ferncrest_xvfb_pid=$!
      local i
      for i in $(seq 1 100); do
        if [ -e "/tmp/.X11-unix/X$n" ]; then
          export DISPLAY=":$n"
          return 0
        fi
        if ! kill -0 "$_ferncrest_xvfb_pid" 2>/dev/null; then break; fi
        sleep 0.1
      done
      kill "$_ferncrest_xvfb_pid" 2>/dev/null || true
      wait "$_ferncrest_xvfb_pid" 2>/dev/null || true
      _ferncrest_xvfb_pid=""
    fi
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

ferncrest_env_stop() {
  local prefix
  for prefix in "${WINE64_PREFIX:-}" "${WINEXP_PREFIX:-}" "${WINEDPI_PREFIX:-}"; do
    [ -n "$prefix" ] && [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  done
  if [ -n "$_ferncrest_xvfb_pid" ]; then
    kill "$_ferncrest_xvfb_pid" 2>/dev/null || true
    wait "$_ferncrest_xvfb_pid" 2>/dev/null || true
    _ferncrest_xvfb_pid=""
  fi
}

ferncrest_env_start() {
  local build=$1
  ip link set lo up
  # One adapter with a known MAC, so adapter listings have something to find
  # (it carries no address: nothing can be sent through it). Kernels without
  # the dummy link type get an empty bridge instead.
  if ip link add dummy0 type dummy 2>/dev/null || ip link add dummy0 type bridge 2>/dev/null; then
    ip link set dummy0 address 00:1a:2b:3c:4d:5e
    ip link set dummy0 up
    export FERNCREST_DUMMY_MAC="00-1A-2B-3C-4D-5E"
  fi
  export WINE64_PREFIX="$build/wine/win64"
  export WINEXP_PREFIX="$build/wine/winxp"
  export WINEDPI_PREFIX="$build/wine/win64dpi"
  _ferncrest_start_xvfb
  # Every wine call, even reg, runs with DISPLAY set: a wine session started
  # without one can never open windows later.
  _ferncrest_make_prefix "$WINE64_PREFIX" win64 &
  local p64=$!
  _ferncrest_make_prefix "$WINEXP_PREFIX" winxp &
  local pxp=$!
  _ferncrest_make_prefix "$WINEDPI_PREFIX" win64dpi &
  local pdpi=$!
  wait $p64 && wait $pxp && wait $pdpi || { echo "making the wine prefixes failed (see $build/wine/*.log)" >&2; return 1; }
  # A persistent server per prefix, started apart from our pipes, so that
  # background wine processes never hold ctest's output open.
  local prefix
  for prefix in "$WINE64_PREFIX" "$WINEXP_PREFIX" "$WINEDPI_PREFIX"; do
    _ferncrest_wine "$prefix" wineserver -p
    _ferncrest_wine "$prefix" wine cmd /c exit
  done
}
